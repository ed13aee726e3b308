/*
 * Encodes a record by walking its layout table and copying the bytes into a 64 KiB buffer, which
 * goes to the sink when the next piece does not fit. Child records and array elements pass through
 * the same walk, so the order of the layout is the order of the output. A path is kept alongside,
 * so that an error can say where in the record it arose. Finish has to come last, since it hands
 * over what is still buffered. A RecordError may come after earlier bytes have already reached the
 * sink.
 */
#include "records/record_writer.hpp"

#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "records/field_path.hpp"
#include "records/record_error.hpp"

namespace vemra {
namespace {

class Encoder {
 public:
  explicit Encoder(ByteSink& sink) : sink_(sink), buffer_(new std::byte[kBufferSize]) {}

  void Fields(const RecordLayout& layout, const void* record) {
    // The accessors are shared with the reader; nothing here writes through them.
    void* fields = const_cast<void*>(record);
    for (const LayoutEntry& entry : layout.entries) {
      // An entry's plain fields precede its item in the output; an entry of kind kNone has no item
      // to follow them.
      for (const PlainField& field : entry.plain) PutPlain(field.at(fields), WidthOf(field.type));
      if (entry.kind == ItemKind::kNone) continue;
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
      case ItemKind::kNone: break;
      case ItemKind::kText: WriteText(*static_cast<const Text*>(item)); break;
      case ItemKind::kRecord: Fields(*entry.child, item); break;
      case ItemKind::kFixedTexts:
      // The count of a fixed array comes from the layout and is not written out.
      case ItemKind::kFixedRecords: Elements(entry, item, entry.count); break;
      case ItemKind::kDynamicTexts:
      case ItemKind::kDynamicRecords: DynamicArray(entry, item); break;
    }
  }

  void PutPlain(const void* at, std::size_t width) {
    switch (width) {
      case 2: PutFixed<2>(at); break;
      case 4: PutFixed<4>(at); break;
      // Every width but 2 and 4 is copied as 8 bytes, so a narrower type needs a case of its own
      // or the copy reads past the field.
      default: PutFixed<8>(at); break;
    }
  }

  void WriteText(const Text& text) {
    // With 6 bytes left a text of 4 fits, length included; one of 5 takes the longer way below,
    // where a flush may fall between length and text.
    const std::size_t size = text.size();
    // The common case: length and bytes both fit what is left of the buffer.
    if (size <= std::numeric_limits<std::uint16_t>::max() &&
        kBufferSize - used_ >= sizeof(std::uint16_t) + size) {
      const auto length = static_cast<std::uint16_t>(size);
      std::memcpy(buffer_.get() + used_, &length, sizeof length);
      std::memcpy(buffer_.get() + used_ + sizeof length, text.data(), size);
      used_ += sizeof length + size;
      return;
    }
    // Tested before the length is written, as the cast below would turn 65536 into 0.
    if (size > std::numeric_limits<std::uint16_t>::max()) {
      throw RecordError("cannot encode " + path_.ToString() + ": the text is " +
                        std::to_string(size) + " bytes long and a text holds at most 65535");
    }
    const auto length = static_cast<std::uint16_t>(size);
    PutFixed<sizeof length>(&length);
    Put(text.data(), size);
  }

  void DynamicArray(const LayoutEntry& entry, void* array) {
    const std::vector<Dimension>& dims = *entry.array->dims(array);
    const std::size_t held = entry.array->size(array);
    if (dims.size() > std::numeric_limits<std::uint16_t>::max()) {
      throw RecordError("cannot encode " + path_.ToString() + ": " + std::to_string(dims.size()) +
                        " dimensions do not fit the array header");
    }
    // Tested ahead of the header, so a mismatch adds nothing of this array to the output: counts
    // of 2 and 3 call for 6 elements, and holding 5 throws.
    const std::optional<std::uint64_t> expected = ElementCount(dims);
    if (!expected || *expected != held) {
      throw RecordError("cannot encode " + path_.ToString() + ": it holds " + std::to_string(held) +
                        " elements but its dimensions call for " +
                        (expected ? std::to_string(*expected) : std::string("more than 2^64")));
    }
    const auto dimension_count = static_cast<std::uint16_t>(dims.size());
    PutFixed<sizeof dimension_count>(&dimension_count);
    for (const Dimension& dim : dims) {
      PutFixed<sizeof dim.count>(&dim.count);
      PutFixed<sizeof dim.lower>(&dim.lower);
    }
    // The dimension count and lower bound serve only the path in error messages.
    Elements(entry, array, held, dims.size(), dims.empty() ? 0 : dims.front().lower);
  }

  void Elements(const LayoutEntry& entry, void* array, std::size_t count,
                std::size_t dimension_count = 1, std::int64_t first = 0) {
    if (count == 0) return;
    // Elements lie contiguously (std::vector, std::array): one lookup gives
    // the first and the stride, not one indirect call per element.
    const auto* base = static_cast<const std::byte*>(entry.array->element(array, 0));
    // A single element has no neighbour to measure the stride from, and needs none because i stays
    // 0.
    const std::ptrdiff_t stride =
        count > 1 ? static_cast<const std::byte*>(entry.array->element(array, 1)) - base : 0;
    for (std::size_t i = 0; i < count; ++i) {
      SetElementOnPath(path_, dimension_count, first, i);
      const std::byte* element = base + static_cast<std::ptrdiff_t>(i) * stride;
      if (HoldsRecords(entry.kind)) {
        Fields(*entry.child, element);
      } else {
        WriteText(*reinterpret_cast<const Text*>(element));
      }
    }
    path_.ClearIndex();
  }

  // Copies the value as it lies in memory, so its byte order is the machine's.
  template <std::size_t Size>
  void PutFixed(const void* bytes) {
    if (kBufferSize - used_ >= Size) {
      std::memcpy(buffer_.get() + used_, bytes, Size);
      used_ += Size;
      return;
    }
    Put(bytes, Size);
  }

  void Put(const void* bytes, std::size_t size) {
    if (size == 0) return;
    if (kBufferSize - used_ < size) {
      // Comes first even for a block passed straight to the sink, which would otherwise overtake
      // the bytes buffered before it.
      Flush();
      if (size > kBufferSize) {
        sink_.Write({static_cast<const std::byte*>(bytes), size});
        written_ += size;
        return;
      }
    }
    std::memcpy(buffer_.get() + used_, bytes, size);
    used_ += size;
  }

  void Flush() {
    if (used_ == 0) return;
    sink_.Write({buffer_.get(), used_});
    written_ += used_;
    used_ = 0;
  }

  ByteSink& sink_;
  std::unique_ptr<std::byte[]> buffer_;
  std::size_t used_ = 0;
  std::uint64_t written_ = 0;
  FieldPath path_;
};

}  // namespace

std::optional<std::uint64_t> ElementCount(std::span<const Dimension> dims) {
  if (dims.empty()) return 0;
  // Zeros are looked for first, so 2^40, 2^40, 0 gives 0 instead of overflowing, and the division
  // below never meets a product of 0.
  for (const Dimension& dim : dims) {
    if (dim.count == 0) return 0;
  }
  std::uint64_t product = 1;
  for (const Dimension& dim : dims) {
    // Dividing avoids the overflow it tests for: at a product of 2^40 the limit is 2^24 - 1, so a
    // count of 2^24 is refused.
    if (dim.count > std::numeric_limits<std::uint64_t>::max() / product) return std::nullopt;
    product *= dim.count;
  }
  return product;
}

std::uint64_t WriteRecord(ByteSink& sink, const RecordLayout& layout, const void* record) {
  Encoder encoder(sink);
  encoder.Fields(layout, record);
  return encoder.Finish();
}

}  // namespace vemra
