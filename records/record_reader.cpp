#include "records/record_reader.hpp"

#include <array>
#include <cstring>

#include "records/record_walker.hpp"

namespace vemra {
namespace {

// Fills a typed record from the walk: keeps the record being filled and the
// array or text that the next element or text belongs to.
class TypedDecoder final : public WalkVisitor {
 public:
  explicit TypedDecoder(void* record) { records_[depth_++] = record; }

  void Plain(const PlainField& field, const std::byte* bytes, std::uint64_t /*offset*/) {
    std::memcpy(field.at(records_[depth_ - 1]), bytes, WidthOf(field.type));
  }

  void Text(std::span<const std::byte> bytes, std::uint64_t /*offset*/) {
    text_->assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }

  void EnterItem(const LayoutEntry& entry, std::uint64_t /*offset*/) {
    void* item = entry.at(records_[depth_ - 1]);
    items_[items_depth_++] = {&entry, item};
    if (entry.kind == ItemKind::kRecord) records_[depth_++] = item;
    if (entry.kind == ItemKind::kText) text_ = static_cast<vemra::Text*>(item);
  }

  void LeaveItem(const LayoutEntry& entry) {
    if (entry.kind == ItemKind::kRecord) --depth_;
    --items_depth_;
  }

  void Dimensions(const LayoutEntry& entry, std::span<const Dimension> dims, std::uint64_t elements,
                  std::uint64_t /*offset*/, const FieldPath& /*path*/) {
    void* array = items_[items_depth_ - 1].item;
    entry.array->dims(array)->assign(dims.begin(), dims.end());
    // The walk has checked that the input holds this many elements.
    entry.array->resize(array, static_cast<std::size_t>(elements));
  }

  void EnterElement(std::uint64_t element) {
    const Item& current = items_[items_depth_ - 1];
    // The array was sized to the count the walk checked against the input.
    void* at = current.entry->array->element(current.item, static_cast<std::size_t>(element));
    if (HoldsRecords(current.entry->kind)) {
      records_[depth_++] = at;
    } else {
      text_ = static_cast<vemra::Text*>(at);
    }
  }

  void LeaveElement() {
    if (HoldsRecords(items_[items_depth_ - 1].entry->kind)) --depth_;
  }

 private:
  struct Item {
    const LayoutEntry* entry = nullptr;
    void* item = nullptr;
  };
  // The walk's path already refuses layouts that nest deeper than this.
  std::array<void*, 16> records_{};
  std::size_t depth_ = 0;
  std::array<Item, 16> items_{};
  std::size_t items_depth_ = 0;
  vemra::Text* text_ = nullptr;
};

}  // namespace

std::uint64_t ReadRecord(ByteSource& source, const RecordLayout& layout, void* record) {
  TypedDecoder decoder(record);
  return WalkRecord(source, layout, decoder);
}

}  // namespace vemra
