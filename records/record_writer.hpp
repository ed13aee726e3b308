#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "records/byte_stream.hpp"
#include "records/layout_tables.hpp"
#include "records/record_layout.hpp"

namespace vemra {

// The number of elements that dimensions call for, the product of their
// counts: 0 for no dimensions or a count of 0 anywhere, however large the
// others; nothing when the product passes 2^64.
std::optional<std::uint64_t> ElementCount(std::span<const Dimension> dims);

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
