#pragma once

#include <sanitizer/allocator_interface.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "records/byte_stream.hpp"
#include "records/layout_tables.hpp"
#include "records/record_writer.hpp"
#include "support/translator_kinds.hpp"

// What the fuzz targets share: a check that aborts with a message, a meter of
// the heap that the code under test takes, the walk over a record's dynamic
// arrays, and the spelling of the re-indexing rules that the targets hold the
// translator to.
namespace vemra::fuzz {

using Bytes = std::vector<std::byte>;

#define VEMRA_FUZZ_CHECK(condition, ...)                                                       \
  do {                                                                                         \
    if (!(condition)) {                                                                        \
      std::fprintf(stderr, "property failed: %s (%s:%d)\n  ", #condition, __FILE__, __LINE__); \
      std::fprintf(stderr, __VA_ARGS__);                                                       \
      std::fprintf(stderr, "\n");                                                              \
      std::abort();                                                                            \
    }                                                                                          \
  } while (0)

// The most heap in use at once while a meter runs, beyond what was in use when
// it started. Built on the sanitizer's allocation hooks, which see every
// malloc and operator new of the process.
class HeapMeter {
 public:
  HeapMeter() {
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
    if (!installed) std::abort();
    live_ = 0;
    peak_ = 0;
    running_ = true;
  }
  ~HeapMeter() { running_ = false; }
  HeapMeter(const HeapMeter&) = delete;
  HeapMeter& operator=(const HeapMeter&) = delete;

  std::int64_t Peak() const { return peak_; }

 private:
  static void OnMalloc(const volatile void*, std::size_t size) {
    if (!running_) return;
    live_ += static_cast<std::int64_t>(size);
    if (live_ > peak_) peak_ = live_;
  }
  static void OnFree(const volatile void* pointer) {
    if (running_) live_ -= static_cast<std::int64_t>(__sanitizer_get_allocated_size(pointer));
  }

  static inline bool running_ = false;
  static inline std::int64_t live_ = 0;
  static inline std::int64_t peak_ = 0;
};

// A decoded record takes at most this many heap bytes per input byte: a text
// element needs 2 bytes of input and 32 of memory (std::string), a column
// label 8 bytes and 72; long texts take about what they occupy.
inline constexpr std::int64_t kHeapPerInputByte = 18;

// The input in separately allocated chunks of a fixed size, so that a read
// past any chunk's end is an AddressSanitizer error, and a reader that asks
// again after being told the input has ended is caught.
class ChunkedSource final : public ByteSource {
 public:
  ChunkedSource(const std::byte* data, std::size_t size, std::size_t chunk) : remaining_(size) {
    if (chunk == 0) chunk = size;
    for (std::size_t at = 0; at < size; at += chunk) {
      chunks_.emplace_back(data + at, data + std::min(size, at + chunk));
    }
  }

  std::span<const std::byte> Next() override {
    VEMRA_FUZZ_CHECK(!told_end_, "the reader asked for more after the input had ended");
    if (next_ == chunks_.size()) {
      told_end_ = true;
      return {};
    }
    const Bytes& chunk = chunks_[next_++];
    remaining_ -= chunk.size();
    return chunk;
  }
  std::uint64_t Remaining() const override { return remaining_; }

 private:
  std::vector<Bytes> chunks_;
  std::size_t next_ = 0;
  std::uint64_t remaining_;
  bool told_end_ = false;
};

inline Bytes Encode(const RecordLayout& layout, const void* record) {
  VectorSink sink;
  WriteRecord(sink, layout, record);
  return std::move(sink.Bytes());
}

// Every dynamic array of a record, in the order in which they are re-based.
inline void ForEachDynamicArray(const RecordLayout& layout, void* record,
                                const std::function<void(std::vector<Dimension>&)>& visit) {
  for (const LayoutEntry& entry : layout.entries) {
    void* item = entry.kind == ItemKind::kNone ? nullptr : entry.at(record);
    if (IsDynamic(entry.kind)) {
      visit(*entry.array->dims(item));
    } else if (entry.kind == ItemKind::kRecord) {
      ForEachDynamicArray(*entry.child, item, visit);
    } else if (entry.kind == ItemKind::kFixedRecords) {
      for (std::size_t i = 0; i < entry.count; ++i) {
        ForEachDynamicArray(*entry.child, entry.array->element(item, i), visit);
      }
    }
  }
}

// Marks the bytes of an encoded record that hold lower bounds: encoding the
// record again with every lower bound inverted changes exactly those.
inline std::vector<bool> LowerBoundBytes(const RecordLayout& layout, const void* record,
                                         void* scratch_copy) {
  const Bytes plain = Encode(layout, record);
  ForEachDynamicArray(layout, scratch_copy, [](std::vector<Dimension>& dims) {
    for (Dimension& dim : dims) dim.lower = ~dim.lower;
  });
  const Bytes inverted = Encode(layout, scratch_copy);
  VEMRA_FUZZ_CHECK(plain.size() == inverted.size(), "a lower bound changed the encoded length");
  std::vector<bool> mask(plain.size());
  for (std::size_t i = 0; i < plain.size(); ++i) mask[i] = plain[i] != inverted[i];
  return mask;
}

// How re-basing one array must end, by the 16-bit rules: its bounds and count
// must fit, the index after its last element too, and it must have exactly
// one dimension.
enum class RebaseVerdict { kRebased, kOverflow, kSubscript };

inline RebaseVerdict ExpectedRebase(const std::vector<Dimension>& dims) {
  if (dims.empty()) return RebaseVerdict::kSubscript;
  auto fits = [](std::int64_t value) { return value >= -32768 && value <= 32767; };
  const std::int64_t lower = dims.front().lower;
  const std::int64_t count = dims.front().count;
  const std::int64_t upper = lower + count - 1;
  if (!fits(upper) || !fits(lower) || !fits(count)) return RebaseVerdict::kOverflow;
  if (dims.size() != 1) return RebaseVerdict::kSubscript;
  if (count > 0 && !fits(upper + 1)) return RebaseVerdict::kOverflow;
  return RebaseVerdict::kRebased;
}

// The inputs of the translation targets: one control byte, then the file.
// Bit 0 of the control byte picks the translator (0 CdtaTranslator, 1
// MdtaTranslator); the other seven bits times 97 give the most bytes one read
// of the file returns (0: no limit). Calls check.template operator()<Traits>.
template <class Check>
int ForTranslatorInput(const std::uint8_t* data, std::size_t size, Check&& check) {
  if (size == 0) return 0;
  const auto* bytes = reinterpret_cast<const std::byte*>(data + 1);
  const std::size_t read_chunk = static_cast<std::size_t>(data[0] >> 1) * 97;
  if ((data[0] & 1) == 0) {
    check.template operator()<test::ExperimentFiles>(bytes, size - 1, read_chunk);
  } else {
    check.template operator()<test::EnvironmentFiles>(bytes, size - 1, read_chunk);
  }
  return 0;
}

}  // namespace vemra::fuzz
