#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "records/dynamic_array.hpp"

// A RecordLayout describes one record type as the ordered items of its
// encoding. The one reader and the one writer walk these tables, so they cannot
// disagree, and the type library's record descriptions are derived from them.
namespace vemra {

enum class FieldType : std::uint8_t { kInt16, kInt32, kFloat32, kDate };

constexpr std::size_t WidthOf(FieldType type) {
  switch (type) {
    case FieldType::kInt16: return 2;
    case FieldType::kInt32:
    case FieldType::kFloat32: return 4;
    case FieldType::kDate: return 8;
  }
  return 0;
}

// Address of one field inside a record of the layout's type.
using FieldAccessor = void* (*)(void* record);

struct PlainField {
  const char* name;
  FieldType type;
  FieldAccessor at;
};

enum class ItemKind : std::uint8_t {
  kNone,
  kText,
  kRecord,
  kFixedTexts,
  kFixedRecords,
  kDynamicTexts,
  kDynamicRecords,
};

constexpr bool IsDynamic(ItemKind kind) {
  return kind == ItemKind::kDynamicTexts || kind == ItemKind::kDynamicRecords;
}
constexpr bool HoldsRecords(ItemKind kind) {
  return kind == ItemKind::kRecord || kind == ItemKind::kFixedRecords ||
         kind == ItemKind::kDynamicRecords;
}

// Element access for an array item, whatever its element type.
struct ArrayAccess {
  std::vector<Dimension>* (*dims)(void* array);  // null for fixed arrays
  std::size_t (*size)(const void* array);
  void (*resize)(void* array, std::size_t count);  // null for fixed arrays
  void* (*element)(void* array, std::size_t index);
};

struct RecordLayout;

struct LayoutEntry {
  // Fixed-width fields stored before the item, in declaration order.
  std::span<const PlainField> plain;
  ItemKind kind;
  const char* name;           // the item's field name; null for ItemKind::kNone
  std::uint16_t count;        // fixed arrays: element count; 1 for one text or record
  const RecordLayout* child;  // the element or nested type for record kinds
  FieldAccessor at;           // the item's field
  const ArrayAccess* array;   // array kinds
};

struct RecordLayout {
  const char* name;
  std::span<const LayoutEntry> entries;
};

// Smallest encoding of a record of the layout: every text empty, every dynamic
// array not dimensioned.
std::size_t MinEncodedSize(const RecordLayout& layout);

// Smallest number of bytes one element of an array item can occupy; used to
// refuse array headers that ask for more elements than the input could hold.
std::size_t MinElementSize(const LayoutEntry& entry);

// --- helpers for writing layout tables --------------------------------------

template <auto Member>
struct MemberOf;
template <class C, class M, M C::*P>
struct MemberOf<P> {
  using Class = C;
  using Type = M;
};

template <auto Member>
void* FieldAt(void* record) {
  using C = typename MemberOf<Member>::Class;
  return &(static_cast<C*>(record)->*Member);
}

template <class T>
inline constexpr ArrayAccess kDynamicArrayAccess{
    [](void* a) -> std::vector<Dimension>* { return &static_cast<DynamicArray<T>*>(a)->dims; },
    [](const void* a) -> std::size_t {
      return static_cast<const DynamicArray<T>*>(a)->elements.size();
    },
    [](void* a, std::size_t n) { static_cast<DynamicArray<T>*>(a)->elements.resize(n); },
    [](void* a, std::size_t i) -> void* { return &static_cast<DynamicArray<T>*>(a)->elements[i]; },
};

template <class T, std::size_t N>
inline constexpr ArrayAccess kFixedArrayAccess{
    nullptr,
    [](const void*) -> std::size_t { return N; },
    nullptr,
    [](void* a, std::size_t i) -> void* { return &(*static_cast<std::array<T, N>*>(a))[i]; },
};

}  // namespace vemra
