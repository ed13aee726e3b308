#pragma once

#include <cstdint>

#include "records/byte_stream.hpp"
#include "records/layout_tables.hpp"
#include "records/record_layout.hpp"

namespace vemra {

// Decodes one record of `layout` from the first byte of `source` into
// `record`, which must be a fresh record of the layout's type. Consumes exactly
// the record's bytes and returns how many that was. Throws RecordError, naming
// the field and byte offset, when the input ends inside the record or an array
// header asks for more elements than the rest of the input could hold.
// The product never builds a typed record from a file (the translator scans
// and patches the bytes in place): this is the typed oracle that the tests,
// the benchmarks and the fuzzers compare the streaming path with.
std::uint64_t ReadRecord(ByteSource& source, const RecordLayout& layout, void* record);

template <class Record>
Record ReadRecord(ByteSource& source) {
  Record record{};
  ReadRecord(source, LayoutOf<Record>(), &record);
  return record;
}

}  // namespace vemra
