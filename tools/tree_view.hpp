#pragma once

#include <cstdint>

#include "records/byte_stream.hpp"
#include "records/record_layout.hpp"
#include "tools/code_page.hpp"
#include "tools/output_sink.hpp"

namespace vemra::tool {

// Writes the record of `layout` at the start of `source` as a readable tree,
// one line per item in record order: its byte offset, its field name (or
// index in its array) and its value. Returns the record's size; throws
// RecordError as the reader does, after the lines of every item before the
// failure.
//
// Texts are quoted, decoded with the code page: \" is a quote, \\ a
// backslash, \n, \t and \u00XX control characters, and \xHH a byte the code
// page gives no character for.
std::uint64_t WriteTreeView(ByteSource& source, const RecordLayout& layout,
                            const CodePage& code_page, OutputBuffer& out);

}  // namespace vemra::tool
