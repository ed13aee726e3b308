#pragma once

#include <istream>
#include <stdexcept>

#include "records/record_layout.hpp"
#include "tools/output/output_sink.hpp"

namespace vemra::tool {

// A JSON document that does not describe a record of the layout; the text
// names the JSON path ("$.ExpConfig.Meta.Units") and what was expected there.
class BuildError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Encodes the record that the JSON form (tools/form/json_form.hpp) read from `in`
// describes into `out`, as it reads: every field must be given, once, and
// nothing else may be; its texts are encoded with the code page the
// document names. Members in the order `show --json` writes them go out as
// they come; a member given before those that precede it in the file is
// held, beyond a small bound in a scratch file, until its turn. Memory
// stays within a bound whatever the record. On a failure `out` may hold the
// first part of the record. Throws BuildError, or FileError when a scratch
// file or `out` fails (at its first failure).
void BuildRecord(std::istream& in, const RecordLayout& layout, OutputBuffer& out);

}  // namespace vemra::tool
