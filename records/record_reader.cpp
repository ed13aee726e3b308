#include "records/record_reader.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "records/field_path.hpp"
#include "records/flat_layout.hpp"
#include "records/record_error.hpp"

namespace vemra {
namespace {

// Where the decoder is, kept as a few stores per item and spelled out through
// FieldPath only when something fails.
class Position {
 public:
  enum class Kind : std::uint8_t { kName, kIndex, kElement };

  // One level per record being decoded; the layouts nest three deep at most.
  void Enter() {
    if (depth_ == frames_.size()) throw RecordError("record layouts nest too deeply");
    ++depth_;
  }
  void Leave() { --depth_; }
  void Name(const char* name) { frames_[depth_ - 1] = {name, 0, Kind::kName}; }
  void Index(std::int64_t index, Kind kind) {
    frames_[depth_ - 1].index = index;
    frames_[depth_ - 1].kind = kind;
  }

  std::string ToString() const {
    FieldPath path;
    for (std::size_t i = 0; i < depth_; ++i) {
      path.Push(frames_[i].name);
      if (frames_[i].kind == Kind::kIndex) path.SetIndex(frames_[i].index);
      if (frames_[i].kind == Kind::kElement) path.SetElement(frames_[i].index);
    }
    return path.ToString();
  }

 private:
  struct Frame {
    const char* name = "";
    std::int64_t index = 0;
    Kind kind = Kind::kName;
  };
  std::array<Frame, 16> frames_{};
  std::size_t depth_ = 0;
};

class Decoder {
 public:
  explicit Decoder(ByteSource& source) : source_(source), rest_(source.Remaining()) {}

  void Fields(const RecordLayout& layout, void* record) {
    position_.Enter();
    for (const LayoutEntry& entry : layout.entries) {
      for (const PlainField& field : entry.plain) {
        position_.Name(field.name);
        TakePlain(field.at(record), WidthOf(field.type));
      }
      if (entry.kind == ItemKind::kNone) continue;
      position_.Name(entry.name);
      Item(entry, entry.at(record));
    }
    position_.Leave();
  }

  std::uint64_t Offset() const { return consumed_ + static_cast<std::uint64_t>(cur_ - begin_); }

 private:
  void Item(const LayoutEntry& entry, void* item) {
    switch (entry.kind) {
      case ItemKind::kNone: break;
      case ItemKind::kText: ReadText(*static_cast<Text*>(item)); break;
      case ItemKind::kRecord: Fields(*entry.child, item); break;
      case ItemKind::kFixedTexts:
      case ItemKind::kFixedRecords: Elements(entry, item, 0, entry.count, 1); break;
      case ItemKind::kDynamicTexts:
      case ItemKind::kDynamicRecords: DynamicArray(entry, item); break;
    }
  }

  // Constant widths, so each copy is a move of a register.
  void TakePlain(void* at, std::size_t width) {
    switch (width) {
      case 2: TakeFixed<2>(at); break;
      case 4: TakeFixed<4>(at); break;
      default: TakeFixed<8>(at); break;
    }
  }

  std::size_t InChunk() const { return static_cast<std::size_t>(end_ - cur_); }

  void ReadText(Text& text) {
    // The common case: length and bytes both in the current chunk.
    if (InChunk() >= sizeof(std::uint16_t)) {
      std::uint16_t length;
      std::memcpy(&length, cur_, sizeof length);
      if (InChunk() - sizeof length >= length) {
        text.assign(reinterpret_cast<const char*>(cur_ + sizeof length), length);
        cur_ += sizeof length + length;
        return;
      }
    }
    const std::uint64_t start = Offset();
    std::uint16_t length = 0;
    TakeFixed<sizeof length>(&length);
    if (length > Available()) {
      Fail("unexpected end of file at byte " + std::to_string(start) + " reading " +
           position_.ToString() + ": the text is " + std::to_string(length) +
           " bytes long and the file ends at byte " + std::to_string(Offset() + Available()));
    }
    text.resize(length);
    Take(text.data(), length);
  }

  void DynamicArray(const LayoutEntry& entry, void* array) {
    const std::uint64_t start = Offset();
    std::uint16_t dimension_count = 0;
    TakeFixed<sizeof dimension_count>(&dimension_count);
    if (dimension_count == 0) return;  // not dimensioned
    // The pairs must be there before room is made for them: a few bytes could
    // otherwise claim 65535 dimensions.
    if (std::uint64_t{dimension_count} * (sizeof(Dimension::count) + sizeof(Dimension::lower)) >
        Available()) {
      Fail("unexpected end of file at byte " + std::to_string(Offset()) + " reading " +
           position_.ToString() + ": the file ends at byte " +
           std::to_string(Offset() + Available()));
    }

    std::vector<Dimension>& dims = *entry.array->dims(array);
    dims.resize(dimension_count);
    bool any_empty = false;
    for (Dimension& dim : dims) {
      TakeFixed<sizeof dim.count>(&dim.count);
      TakeFixed<sizeof dim.lower>(&dim.lower);
      any_empty = any_empty || dim.count == 0;
    }

    // Refuse counts the rest of the input could not hold before reserving
    // anything, so a short file cannot make us allocate gigabytes.
    const std::uint64_t limit = Available() / MinElementSize(entry);
    std::uint64_t total = any_empty ? 0 : 1;
    for (const Dimension& dim : dims) {
      if (total != 0 && dim.count > limit / total) {
        Fail("array header of " + position_.ToString() + " at byte " + std::to_string(start) +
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
    if (count == 0) return;
    const Position::Kind kind =
        dimension_count == 1 ? Position::Kind::kIndex : Position::Kind::kElement;
    const std::int64_t index_base = dimension_count == 1 ? first : 0;
    // Elements lie contiguously (std::vector, std::array): one lookup gives
    // the first and the stride, not one indirect call per element.
    auto* base = static_cast<std::byte*>(entry.array->element(array, 0));
    if (!HoldsRecords(entry.kind)) {
      Text* texts = reinterpret_cast<Text*>(base);
      for (std::size_t i = 0; i < count; ++i) {
        position_.Index(index_base + static_cast<std::int64_t>(i), kind);
        ReadText(texts[i]);
      }
      return;
    }
    const std::ptrdiff_t stride =
        count > 1 ? static_cast<std::byte*>(entry.array->element(array, 1)) - base : 0;
    FlatLayout flat;
    if (!Flatten(*entry.child, base, flat)) {
      for (std::size_t i = 0; i < count; ++i) {
        position_.Index(index_base + static_cast<std::int64_t>(i), kind);
        Fields(*entry.child, base + static_cast<std::ptrdiff_t>(i) * stride);
      }
      return;
    }
    const FlatItem* const items = flat.items.data();
    for (std::size_t i = 0; i < count; ++i) {
      position_.Index(index_base + static_cast<std::int64_t>(i), kind);
      std::byte* element = base + static_cast<std::ptrdiff_t>(i) * stride;
      position_.Enter();
      for (const FlatItem* item = items; item != items + flat.size; ++item) {
        position_.Name(item->name);
        if (item->width == 0) {
          ReadText(*reinterpret_cast<Text*>(element + item->offset));
        } else {
          TakePlain(element + item->offset, item->width);
        }
      }
      position_.Leave();
    }
  }

  static std::string DescribeCounts(const std::vector<Dimension>& dims) {
    std::string out;
    for (const Dimension& dim : dims) {
      if (!out.empty()) out += " x ";
      out += std::to_string(dim.count);
    }
    return out;
  }

  std::uint64_t Available() const { return InChunk() + rest_; }

  template <std::size_t Size>
  void TakeFixed(void* destination) {
    if (InChunk() >= Size) {
      std::memcpy(destination, cur_, Size);
      cur_ += Size;
      return;
    }
    Take(destination, Size);
  }

  void Take(void* destination, std::size_t size) {
    if (size == 0) return;
    if (InChunk() >= size) {
      std::memcpy(destination, cur_, size);
      cur_ += size;
      return;
    }
    const std::uint64_t start = Offset();
    auto* out = static_cast<std::byte*>(destination);
    while (size != 0) {
      if (cur_ == end_ && !Refill()) {
        Fail("unexpected end of file at byte " + std::to_string(start) + " reading " +
             position_.ToString() + ": the file ends at byte " + std::to_string(Offset()));
      }
      const std::size_t part = std::min(size, InChunk());
      std::memcpy(out, cur_, part);
      out += part;
      cur_ += part;
      size -= part;
    }
  }

  bool Refill() {
    consumed_ += static_cast<std::uint64_t>(end_ - begin_);
    const std::span<const std::byte> chunk = source_.Next();
    rest_ = source_.Remaining();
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
  std::uint64_t rest_;          // bytes the source has not handed out yet
  Position position_;
};

}  // namespace

std::uint64_t ReadRecord(ByteSource& source, const RecordLayout& layout, void* record) {
  Decoder decoder(source);
  decoder.Fields(layout, record);
  return decoder.Offset();
}

}  // namespace vemra
