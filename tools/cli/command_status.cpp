#include <ostream>

#include "tools/cli/commands.hpp"

namespace vemra::tool {

int StatusOnceWritten(OutputBuffer& out, std::ostream& err, int status) {
  out.Flush();
  if (!out.Failed()) return status;
  if (!out.Failure().empty()) err << "vemra: " << out.Failure() << '\n';
  return 1;
}

}  // namespace vemra::tool
