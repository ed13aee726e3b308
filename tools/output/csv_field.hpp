#pragma once

#include <string_view>

#include "tools/output/output_sink.hpp"

namespace vemra::tool {

// One field of a CSV record (RFC 4180): as it is, or in double quotes with
// each quote doubled when it holds a comma, a quote or a line break, or
// starts or ends with a space (which some readers would trim).
inline void AppendCsvField(OutputBuffer& out, std::string_view text) {
  const bool quoted = text.find_first_of(",\"\r\n") != std::string_view::npos ||
                      (!text.empty() && (text.front() == ' ' || text.back() == ' '));
  if (!quoted) {
    out.Append(text);
    return;
  }
  out.Append('"');
  for (std::size_t at = 0;;) {
    const std::size_t quote = text.find('"', at);
    out.Append(text.substr(at, quote == std::string_view::npos ? text.npos : quote + 1 - at));
    if (quote == std::string_view::npos) break;
    out.Append('"');
    at = quote + 1;
  }
  out.Append('"');
}

}  // namespace vemra::tool
