#pragma once

#include <nlohmann/json.hpp>

#include "records/record_layout.hpp"

namespace vemra::tool {

// The JSON Schema (draft 2020-12) of the JSON form of a record of `layout`
// (tools/form/json_form.hpp), derived from the layout tables: every record type a
// definition with its fields in file order, all required and no others.
nlohmann::ordered_json RecordSchema(const RecordLayout& layout, const char* kind);

}  // namespace vemra::tool
