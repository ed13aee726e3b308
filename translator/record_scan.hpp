#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "records/byte_stream.hpp"
#include "records/dynamic_array.hpp"
#include "records/record_layout.hpp"

namespace vemra {

// One dynamic array's header as the file holds it: all that re-basing needs.
struct ArrayHeader {
  std::string path;  // "Meta.Label"
  std::size_t dimension_count = 0;
  Dimension first;                 // the first dimension; zero when not dimensioned
  std::uint64_t lower_offset = 0;  // byte offset of the first dimension's lower bound
};

// What a translation needs to know of a record, taken in one walk over its
// bytes without building it: its size and its dynamic arrays' headers in
// layout order. Its memory is set by the layout (one
// header per dynamic array), never by the input.
struct RecordScan {
  std::uint64_t size = 0;
  std::vector<ArrayHeader> arrays;
};

// Walks one record of `layout` from the first byte of `source`. Throws
// RecordError as the reader does, with the same texts.
RecordScan ScanRecord(ByteSource& source, const RecordLayout& layout);

}  // namespace vemra
