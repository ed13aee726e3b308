#pragma once

#include <cstdint>

#include "records/byte_stream.hpp"
#include "records/layout_tables.hpp"
#include "records/record_layout.hpp"

namespace vemra {

// Encodes `record`, of the layout's type, to `sink` and nothing else. Returns
// the number of bytes written. Throws RecordError for a record that has no
// encoding: a text over 65535 bytes, or an array whose element count does not
// match its dimensions.
std::uint64_t WriteRecord(ByteSink& sink, const RecordLayout& layout, const void* record);

template <class Record>
std::uint64_t WriteRecord(ByteSink& sink, const Record& record) {
  return WriteRecord(sink, LayoutOf<Record>(), &record);
}

}  // namespace vemra
