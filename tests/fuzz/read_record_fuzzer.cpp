// ReadRecord, RebaseArrays and WriteRecord on arbitrary bytes.
//
// Input: one control byte, then the file. Bit 0 of the control byte picks the
// record type (0 ExpConfig, 1 MdtaHeader); the other seven bits give the size
// of the chunks in which the reader is fed (0: all at once).
//
// Beyond "no crash, no sanitizer report", every input must satisfy:
// - the reader reads nothing outside the input (each chunk is its own
//   allocation) and never asks again once told the input has ended;
// - it consumes no more than the input, and its heap stays within a fixed
//   multiple of the input's size;
// - a decoded record encodes back to exactly the bytes it was read from;
// - re-basing succeeds exactly when the 16-bit rules say so, stops at the
//   first array that breaks them and changes only lower bounds; the re-based
//   record encodes to the input with every lower-bound field zeroed.
#include <cstring>
#include <string>

#include "fuzz_support.hpp"
#include "records/record_error.hpp"
#include "records/record_reader.hpp"
#include "support/typed_rebase.hpp"
#include "translator/checked_int16.hpp"

namespace vemra::fuzz {
namespace {

template <class Record>
void Check(const std::byte* data, std::size_t size, std::size_t chunk) {
  const RecordLayout& layout = LayoutOf<Record>();
  ChunkedSource source(data, size, chunk);
  Record record{};
  std::uint64_t consumed = 0;
  bool decoded = true;
  {
    HeapMeter meter;
    try {
      consumed = ReadRecord(source, layout, &record);
    } catch (const RecordError& error) {
      decoded = false;
      VEMRA_FUZZ_CHECK(std::string(error.what()).find(" at byte ") != std::string::npos,
                       "a decoding failure that names no offset: %s", error.what());
    }
    VEMRA_FUZZ_CHECK(meter.Peak() <= kHeapPerInputByte * static_cast<std::int64_t>(size) + 4096,
                     "decoding %zu bytes took %lld bytes of heap", size,
                     static_cast<long long>(meter.Peak()));
  }
  if (!decoded) return;
  VEMRA_FUZZ_CHECK(consumed <= size, "consumed %llu of %zu bytes",
                   static_cast<unsigned long long>(consumed), size);
  VEMRA_FUZZ_CHECK(consumed >= MinEncodedSize(layout), "a record shorter than the smallest one");

  const Bytes encoded = Encode(layout, &record);
  VEMRA_FUZZ_CHECK(encoded.size() == consumed && std::memcmp(encoded.data(), data, consumed) == 0,
                   "the record does not encode back to the %llu bytes it was read from",
                   static_cast<unsigned long long>(consumed));

  Record scratch = record;
  const std::vector<bool> lower_bytes = LowerBoundBytes(layout, &record, &scratch);

  // Where re-basing must stop, by the rules, before running it.
  std::vector<std::vector<Dimension>> before;
  ForEachDynamicArray(layout, &record,
                      [&](std::vector<Dimension>& dims) { before.push_back(dims); });
  std::size_t first_bad = before.size();
  RebaseVerdict verdict = RebaseVerdict::kRebased;
  for (std::size_t i = 0; i < before.size() && first_bad == before.size(); ++i) {
    verdict = ExpectedRebase(before[i]);
    if (verdict != RebaseVerdict::kRebased) first_bad = i;
  }

  Record rebased = record;
  RebaseVerdict outcome = RebaseVerdict::kRebased;
  try {
    test::RebaseArrays(layout, &rebased);
  } catch (const OverflowError&) {
    outcome = RebaseVerdict::kOverflow;
  } catch (const SubscriptRangeError&) {
    outcome = RebaseVerdict::kSubscript;
  }
  VEMRA_FUZZ_CHECK(outcome == verdict, "re-basing ended %d where the rules say %d (array %zu)",
                   static_cast<int>(outcome), static_cast<int>(verdict), first_bad);

  // Only the lower bounds of the arrays before the failing one changed.
  std::size_t index = 0;
  Record restored = rebased;
  ForEachDynamicArray(layout, &restored, [&](std::vector<Dimension>& dims) {
    const std::vector<Dimension>& was = before[index];
    if (index < first_bad) {
      VEMRA_FUZZ_CHECK(dims.size() == 1 && dims[0].lower == 0 && dims[0].count == was[0].count,
                       "array %zu was not re-based to start at 0", index);
      dims[0].lower = was[0].lower;
    }
    VEMRA_FUZZ_CHECK(dims == was, "array %zu changed beyond its lower bound", index);
    ++index;
  });
  VEMRA_FUZZ_CHECK(restored == record, "re-basing changed more than lower bounds");
  if (outcome != RebaseVerdict::kRebased) return;

  // The re-based record overlays the input byte for byte, lower bounds zeroed.
  const Bytes again = Encode(layout, &rebased);
  VEMRA_FUZZ_CHECK(again.size() == consumed, "the re-based record encodes to %zu bytes, not %llu",
                   again.size(), static_cast<unsigned long long>(consumed));
  std::size_t zeroed = 0;
  for (std::size_t i = 0; i < consumed; ++i) {
    const std::byte expected = lower_bytes[i] ? std::byte{0} : data[i];
    VEMRA_FUZZ_CHECK(again[i] == expected, "byte %zu of the re-based record is %d, not %d", i,
                     static_cast<int>(again[i]), static_cast<int>(expected));
    zeroed += lower_bytes[i] ? 1 : 0;
  }
  VEMRA_FUZZ_CHECK(zeroed == 4 * before.size(), "%zu lower-bound bytes for %zu arrays", zeroed,
                   before.size());
}

}  // namespace
}  // namespace vemra::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto* bytes = reinterpret_cast<const std::byte*>(data + 1);
  const std::size_t chunk = data[0] >> 1;
  if ((data[0] & 1) == 0) {
    vemra::fuzz::Check<vemra::ExpConfig>(bytes, size - 1, chunk);
  } else {
    vemra::fuzz::Check<vemra::MdtaHeader>(bytes, size - 1, chunk);
  }
  return 0;
}
