#pragma once

#include <sstream>
#include <string>

#include "tools/cli/commands.hpp"
#include "tools/output/output_sink.hpp"

namespace vemra::test {

// The streams a command is handed, kept in memory: standard input from a
// string, the results and the failures as strings.
struct StringStreams {
  explicit StringStreams(std::string input = {}) : in(std::move(input)) {}
  StringStreams(const StringStreams&) = delete;
  StringStreams& operator=(const StringStreams&) = delete;

  std::istringstream in;
  tool::StringOutput out;
  tool::StringOutput err;
  tool::CommandStreams streams{in, out, err};
};

}  // namespace vemra::test
