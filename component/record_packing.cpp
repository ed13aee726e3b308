/*
 * Computes the offset, size and alignment of each field of a record for one target. PackRecord
 * walks the layout in declaration order and feeds the fields to a Packer, which keeps the running
 * end offset and the strictest alignment until Finish pads the total. Nested records are measured
 * by calling PackRecord again.
 */
#include "component/record_packing.hpp"

#include <algorithm>

namespace vemra::component {
namespace {

ElementType ElementOf(FieldType type) {
  switch (type) {
    case FieldType::kInt16: return ElementType::kI2;
    case FieldType::kInt32: return ElementType::kI4;
    case FieldType::kFloat32: return ElementType::kR4;
    case FieldType::kDate: return ElementType::kDate;
  }
  return ElementType::kI4;
}

struct Extent {
  std::uint32_t size;
  std::uint32_t alignment;
};

// The record pointer is read for kRecord alone and must then not be null.
Extent ElementExtent(ElementType element, const RecordLayout* record,
                     const TargetPlatform& target) {
  switch (element) {
    case ElementType::kI2: return {2, 2};
    case ElementType::kI4:
    case ElementType::kR4: return {4, 4};
    case ElementType::kDate: return {8, 8};
    case ElementType::kBstr: return {target.pointer_size, target.pointer_size};
    case ElementType::kRecord: {
      const PackedRecord nested = PackRecord(*record, target);
      return {nested.size, nested.alignment};
    }
  }
  // Alignment 1 rather than 0, since RoundUp divides by it.
  return {0, 1};
}

// Rounding 10 up to a multiple of 4 gives 13 / 4 * 4 = 12, and 12 stays 12.
std::uint32_t RoundUp(std::uint32_t value, std::uint32_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

class Packer {
 public:
  explicit Packer(const TargetPlatform& target) : target_(target) {}

  void Add(const char* name, FieldShape shape, ElementType element, const RecordLayout* record,
           std::uint16_t count) {
    // The element is measured even for a safe array, whose extent is then replaced by a pointer's.
    // A record must therefore not contain itself, not even through a dynamic array, or the
    // recursion would not end.
    Extent extent = ElementExtent(element, record, target_);
    if (shape == FieldShape::kSafeArray) extent = {target_.pointer_size, target_.pointer_size};
    if (shape == FieldShape::kFixedArray) extent.size *= count;
    // Packing can only lower an alignment: after a kInt16 at offset 0, a kDate goes to offset 4
    // with a packing of 4 and to offset 8 with a packing of 8.
    const std::uint32_t alignment = std::min(extent.alignment, target_.record_packing);
    end_ = RoundUp(end_, alignment);
    record_.fields.push_back({name, shape, element, record, count, end_, extent.size, alignment});
    end_ += extent.size;
    record_.alignment = std::max(record_.alignment, alignment);
  }

  PackedRecord Finish() {
    // The tail padding keeps the elements of a fixed array aligned, as Add just multiplies this
    // size by the count.
    record_.size = RoundUp(end_, record_.alignment);
    return record_;
  }

 private:
  const TargetPlatform& target_;
  // Starting at alignment 1 lets a layout without fields finish with size 0.
  PackedRecord record_{{}, 0, 1};
  std::uint32_t end_ = 0;
};

}  // namespace

PackedRecord PackRecord(const RecordLayout& layout, const TargetPlatform& target) {
  Packer packer(target);
  for (const LayoutEntry& entry : layout.entries) {
    // An entry's plain fields come before its own item, and this order decides the offsets.
    for (const PlainField& field : entry.plain) {
      packer.Add(field.name, FieldShape::kScalar, ElementOf(field.type), nullptr, 1);
    }
    switch (entry.kind) {
      case ItemKind::kNone: break;
      case ItemKind::kText:
        packer.Add(entry.name, FieldShape::kScalar, ElementType::kBstr, nullptr, 1);
        break;
      case ItemKind::kRecord:
        packer.Add(entry.name, FieldShape::kScalar, ElementType::kRecord, entry.child, 1);
        break;
      case ItemKind::kFixedTexts:
        packer.Add(entry.name, FieldShape::kFixedArray, ElementType::kBstr, nullptr, entry.count);
        break;
      case ItemKind::kFixedRecords:
        packer.Add(entry.name, FieldShape::kFixedArray, ElementType::kRecord, entry.child,
                   entry.count);
        break;
      case ItemKind::kDynamicTexts:
        packer.Add(entry.name, FieldShape::kSafeArray, ElementType::kBstr, nullptr, 0);
        break;
      case ItemKind::kDynamicRecords:
        packer.Add(entry.name, FieldShape::kSafeArray, ElementType::kRecord, entry.child, 0);
        break;
    }
  }
  return packer.Finish();
}

}  // namespace vemra::component
