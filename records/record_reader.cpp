#include "records/record_reader.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "records/field_path.hpp"
#include "records/record_error.hpp"

namespace vemra {
namespace {

class Decoder {
 public:
  explicit Decoder(ByteSource& source) : source_(source) {}

  void Fields(const RecordLayout& layout, void* record) {
    for (const LayoutEntry& entry : layout.entries) {
      for (const PlainField& field : entry.plain) {
        PathScope scope(path_, field.name);
        Take(field.at(record), WidthOf(field.type));
      }
      if (entry.kind == ItemKind::None) continue;
      PathScope scope(path_, entry.name);
      Item(entry, entry.at(record));
    }
  }

  std::uint64_t Offset() const { return consumed_ + static_cast<std::uint64_t>(cur_ - begin_); }

 private:
  void Item(const LayoutEntry& entry, void* item) {
    switch (entry.kind) {
      case ItemKind::None: break;
      case ItemKind::Text: ReadText(*static_cast<Text*>(item)); break;
      case ItemKind::Record: Fields(*entry.child, item); break;
      case ItemKind::FixedTexts:
      case ItemKind::FixedRecords: Elements(entry, item, 0, entry.count, 1); break;
      case ItemKind::DynamicTexts:
      case ItemKind::DynamicRecords: DynamicArray(entry, item); break;
    }
  }

  void ReadText(Text& text) {
    const std::uint64_t start = Offset();
    std::uint16_t length = 0;
    Take(&length, sizeof length);
    if (length > Available()) {
      Fail("unexpected end of file at byte " + std::to_string(start) + " reading " +
           path_.ToString() + ": the text is " + std::to_string(length) +
           " bytes long and the file ends at byte " + std::to_string(Offset() + Available()));
    }
    text.resize(length);
    Take(text.data(), length);
  }

  void DynamicArray(const LayoutEntry& entry, void* array) {
    const std::uint64_t start = Offset();
    std::uint16_t dimension_count = 0;
    Take(&dimension_count, sizeof dimension_count);
    if (dimension_count == 0) return;  // not dimensioned
    // The pairs must be there before room is made for them: a few bytes could
    // otherwise claim 65535 dimensions.
    if (std::uint64_t{dimension_count} * (sizeof(Dimension::count) + sizeof(Dimension::lower)) >
        Available()) {
      Fail("unexpected end of file at byte " + std::to_string(Offset()) + " reading " +
           path_.ToString() + ": the file ends at byte " + std::to_string(Offset() + Available()));
    }

    std::vector<Dimension>& dims = *entry.array->dims(array);
    dims.resize(dimension_count);
    bool any_empty = false;
    for (Dimension& dim : dims) {
      Take(&dim.count, sizeof dim.count);
      Take(&dim.lower, sizeof dim.lower);
      any_empty = any_empty || dim.count == 0;
    }

    // Refuse counts the rest of the input could not hold before reserving
    // anything, so a short file cannot make us allocate gigabytes.
    const std::uint64_t limit = Available() / MinElementSize(entry);
    std::uint64_t total = any_empty ? 0 : 1;
    for (const Dimension& dim : dims) {
      if (total != 0 && dim.count > limit / total) {
        Fail("array header of " + path_.ToString() + " at byte " + std::to_string(start) +
             " asks for " + DescribeCounts(dims) + " elements, more than the " +
             std::to_string(Available()) + " bytes left in the file can hold");
      }
      total *= any_empty ? 0 : dim.count;
    }
    entry.array->resize(array, static_cast<std::size_t>(total));
    Elements(entry, array, dims.front().lower, static_cast<std::size_t>(total), dims.size());
  }

  void Elements(const LayoutEntry& entry, void* array, std::int64_t first, std::size_t count,
                std::size_t dimension_count) {
    const bool records = HoldsRecords(entry.kind);
    for (std::size_t i = 0; i < count; ++i) {
      if (dimension_count == 1) {
        path_.SetIndex(first + static_cast<std::int64_t>(i));
      } else {
        path_.SetElement(static_cast<std::int64_t>(i));
      }
      void* element = entry.array->element(array, i);
      if (records) {
        Fields(*entry.child, element);
      } else {
        ReadText(*static_cast<Text*>(element));
      }
    }
    if (count != 0) path_.ClearIndex();
  }

  static std::string DescribeCounts(const std::vector<Dimension>& dims) {
    std::string out;
    for (const Dimension& dim : dims) {
      if (!out.empty()) out += " x ";
      out += std::to_string(dim.count);
    }
    return out;
  }

  std::uint64_t Available() const {
    return static_cast<std::uint64_t>(end_ - cur_) + source_.Remaining();
  }

  void Take(void* destination, std::size_t size) {
    if (size == 0) return;
    if (static_cast<std::size_t>(end_ - cur_) >= size) {
      std::memcpy(destination, cur_, size);
      cur_ += size;
      return;
    }
    const std::uint64_t start = Offset();
    auto* out = static_cast<std::byte*>(destination);
    while (size != 0) {
      if (cur_ == end_ && !Refill()) {
        Fail("unexpected end of file at byte " + std::to_string(start) + " reading " +
             path_.ToString() + ": the file ends at byte " + std::to_string(Offset()));
      }
      const std::size_t part = std::min(size, static_cast<std::size_t>(end_ - cur_));
      std::memcpy(out, cur_, part);
      out += part;
      cur_ += part;
      size -= part;
    }
  }

  bool Refill() {
    consumed_ += static_cast<std::uint64_t>(end_ - begin_);
    const std::span<const std::byte> chunk = source_.Next();
    begin_ = cur_ = chunk.data();
    end_ = chunk.data() + chunk.size();
    return !chunk.empty();
  }

  [[noreturn]] static void Fail(const std::string& message) { throw RecordError(message); }

  ByteSource& source_;
  const std::byte* begin_ = nullptr;
  const std::byte* cur_ = nullptr;
  const std::byte* end_ = nullptr;
  std::uint64_t consumed_ = 0;  // bytes of the chunks before the current one
  FieldPath path_;
};

}  // namespace

std::uint64_t ReadRecord(ByteSource& source, const RecordLayout& layout, void* record) {
  Decoder decoder(source);
  decoder.Fields(layout, record);
  return decoder.Offset();
}

}  // namespace vemra
