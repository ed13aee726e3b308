#pragma once

#include <array>
#include <cstddef>

#include "records/record_layout.hpp"

namespace vemra {

// A record type of fixed-width fields and single texts only (the column
// labels), as offsets into one element, taken once from its layout: the reader
// and the writer then walk an array's elements with a tight loop instead of a
// walk with an indirect call per field.
struct FlatItem {
  const char* name;
  std::ptrdiff_t offset;
  std::size_t width;  // 0 for a text
};

struct FlatLayout {
  std::array<FlatItem, 16> items;
  std::size_t size = 0;
};

// Fills `flat` from `layout`, measuring offsets on `element`, one record of
// the layout's type. False when the layout holds anything else, or too much.
inline bool Flatten(const RecordLayout& layout, const void* element, FlatLayout& flat) {
  // The accessors only compute addresses; nothing is written through them.
  void* fields = const_cast<void*>(element);
  auto add = [&](const char* name, void* at, std::size_t width) {
    if (flat.size == flat.items.size()) return false;
    flat.items[flat.size++] = {name, static_cast<std::byte*>(at) - static_cast<std::byte*>(fields),
                               width};
    return true;
  };
  for (const LayoutEntry& entry : layout.entries) {
    for (const PlainField& field : entry.plain) {
      if (!add(field.name, field.at(fields), WidthOf(field.type))) return false;
    }
    if (entry.kind == ItemKind::kNone) continue;
    if (entry.kind != ItemKind::kText || !add(entry.name, entry.at(fields), 0)) return false;
  }
  return true;
}

}  // namespace vemra
