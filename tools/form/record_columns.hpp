#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/byte_stream.hpp"
#include "records/record_layout.hpp"
#include "tools/text/code_page.hpp"

// A record as a row of a table (show --csv, show --fields): its fields by
// their paths, derived from the layout tables.
//
// A path names a field by its names from the top record, joined by ".":
// "Name", "MiscConfig.RefMethod", "Meta.UpperBound". An array by its path
// stands for its element count ("Meta.Label", "Cages"); "[]" after it stands
// for its elements: "Meta.Units[]" the texts, "Cages[].SubjectID" and
// "Meta.Label[].Format" a field of each element, as a list in storage order.
namespace vemra::tool {

// The columns of a table of `layout` when none are named: every field
// outside an array and every array as its count, in layout order.
std::vector<std::string> DefaultColumns(const RecordLayout& layout);

// Whether `path` names a field, an array or the elements' field of an array
// of `layout`.
bool NamesColumn(const RecordLayout& layout, std::string_view path);

// The columns of both kinds as one list: `first`'s in their order, and each
// of `second`'s that `first` lacks before the next one they share (at the
// end when none follows).
std::vector<std::string> MergeColumns(const std::vector<std::string>& first,
                                      const std::vector<std::string>& second);

// One value of a row, in two forms: `json`, the JSON text of the value as
// the JSON form writes it (a list of them for an elements' path, a count for
// an array); `text`, the plain text of a table's cell (a text's characters,
// or its escaped form; a number's shortest text; a date's ISO 8601 text; the
// bits of a float or date that has no other; a list as its JSON text).
// Both are empty for a column the record does not have.
struct Cell {
  std::string json;
  std::string text;
};

// The columns looked for in records of one layout.
class RowReader {
 public:
  RowReader(const RecordLayout& layout, std::span<const std::string> columns);
  ~RowReader();
  RowReader(const RowReader&) = delete;
  RowReader& operator=(const RowReader&) = delete;

  // Walks the record at the start of `source`, fills `cells` (one per
  // column) and returns the record's size. Throws RecordError as the reader
  // does.
  std::uint64_t Read(ByteSource& source, const CodePage& code_page, std::vector<Cell>& cells) const;

  struct Node;

 private:
  const RecordLayout& layout_;
  std::size_t columns_;
  std::unique_ptr<Node> root_;
};

}  // namespace vemra::tool
