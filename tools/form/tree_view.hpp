#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "records/byte_stream.hpp"
#include "records/record_layout.hpp"
#include "tools/output/output_sink.hpp"
#include "tools/text/code_page.hpp"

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

// A text as the tree shows it, quoted and escaped as above.
std::string QuotedText(std::span<const std::byte> bytes, const CodePage& code_page);

// A name or a message as a line of plain output carries it: as it is, or,
// when it holds a control character (a line break among them), a byte that
// is not UTF-8, or starts with a quote, quoted as the tree quotes texts. So
// no name can end a line early or pass for the start of another.
std::string LineSafe(std::string_view utf8);

}  // namespace vemra::tool
