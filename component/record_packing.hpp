#pragma once

#include <cstdint>
#include <vector>

#include "component/target_platform.hpp"
#include "records/record_layout.hpp"

// How the automation library lays out a record type on one platform: its
// fields in declaration order with their automation types, offsets and sizes,
// each field at the next multiple of the smaller of its own alignment and the
// platform's packing. The type-library writer, the client header and the
// tests all take the layout from here.
namespace vemra::component {

// The type of one value: a scalar, a BSTR, or a record of the library.
enum class ElementType : std::uint8_t { kI2, kI4, kR4, kDate, kBstr, kRecord };

enum class FieldShape : std::uint8_t {
  kScalar,      // one value inline
  kSafeArray,   // a SAFEARRAY reference to values of the element type
  kFixedArray,  // `count` values inline, lower bound 0
};

struct PackedField {
  const char* name;
  FieldShape shape;
  ElementType element;
  const RecordLayout* record;  // kRecord: the element's record type
  std::uint16_t count;         // kFixedArray: number of elements
  std::uint32_t offset;
  std::uint32_t size;
  std::uint32_t alignment;  // already capped by the packing
};

struct PackedRecord {
  std::vector<PackedField> fields;  // declaration order
  std::uint32_t size;               // a multiple of alignment
  std::uint32_t alignment;
};

PackedRecord PackRecord(const RecordLayout& layout, const TargetPlatform& target);

}  // namespace vemra::component
