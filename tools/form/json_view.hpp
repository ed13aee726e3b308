#pragma once

#include <cstdint>

#include "records/byte_stream.hpp"
#include "records/record_layout.hpp"
#include "tools/output/output_sink.hpp"
#include "tools/text/code_page.hpp"

namespace vemra::tool {

// Writes the JSON form (tools/form/json_form.hpp) of the record of `layout` at the
// start of `source` as the walk goes, and returns the record's size. Throws
// RecordError as the reader does; the output then ends where the walk stopped.
std::uint64_t WriteJsonView(ByteSource& source, const RecordLayout& layout,
                            const CodePage& code_page, OutputBuffer& out);

}  // namespace vemra::tool
