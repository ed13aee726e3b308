#include "records/record_writer.hpp"

#include <cstring>
#include <limits>
#include <string>

#include "records/field_path.hpp"
#include "records/record_error.hpp"

namespace vemra {
namespace {

class Encoder {
 public:
  explicit Encoder(ByteSink& sink) : sink_(sink) { buffer_.reserve(kBufferSize); }

  void Fields(const RecordLayout& layout, const void* record) {
    // The accessors are shared with the reader; nothing here writes through them.
    void* fields = const_cast<void*>(record);
    for (const LayoutEntry& entry : layout.entries) {
      for (const PlainField& field : entry.plain) Put(field.at(fields), WidthOf(field.type));
      if (entry.kind == ItemKind::None) continue;
      PathScope scope(path_, entry.name);
      Item(entry, entry.at(fields));
    }
  }

  std::uint64_t Finish() {
    Flush();
    return written_;
  }

 private:
  static constexpr std::size_t kBufferSize = 64 * 1024;

  void Item(const LayoutEntry& entry, void* item) {
    switch (entry.kind) {
      case ItemKind::None: break;
      case ItemKind::Text: WriteText(*static_cast<const Text*>(item)); break;
      case ItemKind::Record: Fields(*entry.child, item); break;
      case ItemKind::FixedTexts:
      case ItemKind::FixedRecords: Elements(entry, item, entry.count); break;
      case ItemKind::DynamicTexts:
      case ItemKind::DynamicRecords: DynamicArray(entry, item); break;
    }
  }

  void WriteText(const Text& text) {
    if (text.size() > std::numeric_limits<std::uint16_t>::max()) {
      throw RecordError("cannot encode " + path_.ToString() + ": the text is " +
                        std::to_string(text.size()) + " bytes long and a text holds at most 65535");
    }
    const auto length = static_cast<std::uint16_t>(text.size());
    Put(&length, sizeof length);
    Put(text.data(), text.size());
  }

  void DynamicArray(const LayoutEntry& entry, void* array) {
    const std::vector<Dimension>& dims = *entry.array->dims(array);
    const std::size_t held = entry.array->size(array);
    if (dims.size() > std::numeric_limits<std::uint16_t>::max()) {
      throw RecordError("cannot encode " + path_.ToString() + ": " + std::to_string(dims.size()) +
                        " dimensions do not fit the array header");
    }
    // A count of 0 anywhere makes the product 0, however large the others.
    std::uint64_t expected = dims.empty() ? 0 : 1;
    bool overflow = false;
    for (const Dimension& dim : dims) {
      if (dim.count == 0) {
        expected = 0;
        overflow = false;
        break;
      }
      overflow = overflow || expected > UINT64_MAX / dim.count;
      expected *= dim.count;
    }
    if (overflow || expected != held) {
      throw RecordError("cannot encode " + path_.ToString() + ": it holds " + std::to_string(held) +
                        " elements but its dimensions call for " +
                        (overflow ? std::string("more than 2^64") : std::to_string(expected)));
    }
    const auto dimension_count = static_cast<std::uint16_t>(dims.size());
    Put(&dimension_count, sizeof dimension_count);
    for (const Dimension& dim : dims) {
      Put(&dim.count, sizeof dim.count);
      Put(&dim.lower, sizeof dim.lower);
    }
    Elements(entry, array, held);
  }

  void Elements(const LayoutEntry& entry, void* array, std::size_t count) {
    const bool records = HoldsRecords(entry.kind);
    for (std::size_t i = 0; i < count; ++i) {
      path_.SetElement(static_cast<std::int64_t>(i));
      void* element = entry.array->element(array, i);
      if (records) {
        Fields(*entry.child, element);
      } else {
        WriteText(*static_cast<const Text*>(element));
      }
    }
    if (count != 0) path_.ClearIndex();
  }

  void Put(const void* bytes, std::size_t size) {
    if (size == 0) return;
    if (buffer_.size() + size > kBufferSize) {
      Flush();
      if (size > kBufferSize) {
        sink_.Write({static_cast<const std::byte*>(bytes), size});
        written_ += size;
        return;
      }
    }
    const auto* first = static_cast<const std::byte*>(bytes);
    buffer_.insert(buffer_.end(), first, first + size);
  }

  void Flush() {
    if (buffer_.empty()) return;
    sink_.Write(buffer_);
    written_ += buffer_.size();
    buffer_.clear();
  }

  ByteSink& sink_;
  std::vector<std::byte> buffer_;
  std::uint64_t written_ = 0;
  FieldPath path_;
};

}  // namespace

std::uint64_t WriteRecord(ByteSink& sink, const RecordLayout& layout, const void* record) {
  Encoder encoder(sink);
  encoder.Fields(layout, record);
  return encoder.Finish();
}

}  // namespace vemra
