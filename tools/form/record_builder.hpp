#pragma once

#include <istream>
#include <stdexcept>

#include "records/record_layout.hpp"

namespace vemra::tool {

// A JSON document that does not describe a record of the layout; the text
// names the JSON path ("$.ExpConfig.Meta.Units") and what was expected there.
class BuildError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Fills `record`, a fresh record of the layout's type, from the JSON form
// (tools/form/json_form.hpp) read from `in`, and encodes its texts with the code
// page the document names. Every field must be given, once; nothing else may
// be. Memory grows with the record, never with anything else in the input.
void BuildRecord(std::istream& in, const RecordLayout& layout, void* record);

}  // namespace vemra::tool
