#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace vemra::tool {

// The JSON Schema (draft 2020-12) of one line of check --json, the answer
// for one file.
nlohmann::ordered_json AnswerSchema();

// The JSON Schema of one line of show --json over many files: the answer,
// and the record of the kind found (`kind`: experiment, environment or auto
// for either) with its code page when it decodes.
nlohmann::ordered_json LinesSchema(std::string_view kind);

}  // namespace vemra::tool
