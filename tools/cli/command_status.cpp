/*
 * Flushes a command's results and turns a failed write into exit status 1.
 */
#include "tools/cli/commands.hpp"

namespace vemra::tool {

int StatusOnceWritten(CommandStreams& streams, int status) {
  OutputBuffer& out = streams.out;
  out.Flush();
  if (!out.Failed()) return status;
  // An empty reason is not reported, but the status is still 1.
  if (!out.Failure().empty()) streams.err << "vemra: " << out.Failure() << '\n';
  return 1;
}

}  // namespace vemra::tool
