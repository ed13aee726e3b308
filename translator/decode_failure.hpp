#pragma once

#include <string>
#include <string_view>

#include "platform/path.hpp"
#include "records/record_layout.hpp"

namespace vemra {

// The one sentence for a record that does not decode: "cannot decode FILE
// as RECORD: why".
inline std::string DecodeFailureText(PathView file, const RecordLayout& layout,
                                     std::string_view why) {
  std::string text = "cannot decode " + DisplayPath(file) + " as " + layout.name + ": ";
  return text.append(why);
}

}  // namespace vemra
