// A whole translation of a data file made from arbitrary bytes, in an
// in-memory file system.
//
// Input: one control byte, then the file. Bit 0 of the control byte picks the
// translator (0 CdtaTranslator, 1 MdtaTranslator); the other seven bits times
// 97 give the most bytes one read of the file returns (0: no limit).
//
// Every input must satisfy:
// - Translate returns, every file it opened is closed, the source is never
//   opened for writing, copied onto or deleted, and its bytes are unchanged;
// - its heap beyond the copy stays within a bound set by neither the record
//   nor the file;
// - the outcome is the one the file calls for: TranslateError and no copy
//   when the leading record cannot be decoded, ZeroIndexesError and a copy
//   equal to the source when its arrays cannot be re-based, otherwise a live
//   copy as long as the source that differs from it only in lower-bound
//   fields, which are zero;
// - a failure leaves a text, no live copy and an empty TempFile;
// - with a live copy a second Translate is refused and changes nothing, and
//   KillTemp deletes the copy and only the copy.
#include <cstring>
#include <string>

#include "fuzz_support.hpp"
#include "records/record_error.hpp"
#include "records/record_reader.hpp"
#include "support/memory_file_system.hpp"
#include "translator/rebase.hpp"
#include "translator/translator.hpp"

namespace vemra::fuzz {
namespace {

// The walk's 64 KiB buffer, a text gathered across two reads, and small
// change; the copy itself lives in the memory file system. Nothing grows with
// the record or its array counts.
constexpr std::int64_t kTranslateSlack = 256 * 1024;

template <class Traits>
void Check(const std::byte* data, std::size_t size, std::size_t read_chunk) {
  using Record = typename Traits::Record;
  const RecordLayout& layout = LayoutOf<Record>();
  const Path source = "/lab/run.dat";
  const Path copy = Path("/lab/run.") + Path(Traits::Kind().suffix);
  const Bytes file(data, data + size);

  // What the file calls for, worked out apart from the translator.
  Record record{};
  std::uint64_t record_size = 0;
  bool decodes = true;
  try {
    MemorySource memory(file);
    record_size = ReadRecord(memory, layout, &record);
  } catch (const RecordError&) {
    decodes = false;
  }
  bool rebases = decodes;
  if (decodes) {
    ForEachDynamicArray(layout, &record, [&](std::vector<Dimension>& dims) {
      rebases = rebases && ExpectedRebase(dims) == RebaseVerdict::kRebased;
    });
  }
  Bytes expected_copy = file;
  if (rebases) {
    Record scratch = record;
    const std::vector<bool> lower_bytes = LowerBoundBytes(layout, &record, &scratch);
    for (std::size_t i = 0; i < lower_bytes.size(); ++i) {
      if (lower_bytes[i]) expected_copy[i] = std::byte{0};
    }
  }

  test::MemoryFileSystem files;
  files.Put(source, file);
  if (read_chunk != 0) files.SetReadChunk(read_chunk);
  Translator translator(Traits::Kind(), files);
  bool translated = false;
  {
    HeapMeter meter;
    translated = translator.Translate(source);
    VEMRA_FUZZ_CHECK(meter.Peak() <= static_cast<std::int64_t>(size) + kTranslateSlack,
                     "translating %zu bytes took %lld bytes of heap", size,
                     static_cast<long long>(meter.Peak()));
  }
  VEMRA_FUZZ_CHECK(files.OpenFiles() == 0, "%d files left open", files.OpenFiles());
  VEMRA_FUZZ_CHECK(files.Touched().count(source) == 0,
                   "the source was written, copied onto or "
                   "deleted");
  VEMRA_FUZZ_CHECK(files.Get(source) == file, "the source changed");

  const std::string description = translator.ErrorDescription();
  if (!translated) {
    VEMRA_FUZZ_CHECK(!description.empty(), "a failure without a text");
    VEMRA_FUZZ_CHECK(!translator.IsTempAlive() && translator.TempFile().empty(),
                     "a failure left a live copy");
  }
  if (!decodes) {
    VEMRA_FUZZ_CHECK(!translated && translator.Error() == Outcome::kTranslateError,
                     "an undecodable file gave outcome %d: %s", translator.ErrorCode(),
                     description.c_str());
    VEMRA_FUZZ_CHECK(files.Names() == std::vector<Path>{source}, "a copy of an undecodable file");
  } else if (!rebases) {
    VEMRA_FUZZ_CHECK(!translated && translator.Error() == Outcome::kZeroIndexesError,
                     "a file with an array that cannot be re-based gave outcome %d: %s",
                     translator.ErrorCode(), description.c_str());
    VEMRA_FUZZ_CHECK(files.Exists(copy) && files.Get(copy) == file,
                     "after a re-indexing failure the copy is not the source");
  } else {
    VEMRA_FUZZ_CHECK(translated && translator.Error() == Outcome::kNoError && description.empty(),
                     "a good file failed with outcome %d: %s", translator.ErrorCode(),
                     description.c_str());
    VEMRA_FUZZ_CHECK(translator.IsTempAlive() && translator.TempFile() == copy,
                     "no live copy after a success");
    VEMRA_FUZZ_CHECK(files.Get(copy) == expected_copy,
                     "the copy differs from the source elsewhere than in lower bounds "
                     "(record of %llu bytes)",
                     static_cast<unsigned long long>(record_size));

    VEMRA_FUZZ_CHECK(!translator.Translate(source), "a second Translate was accepted");
    VEMRA_FUZZ_CHECK(translator.Error() == Outcome::kTranslateError &&
                         translator.ErrorDescription() == kLivingFileRefusal &&
                         translator.IsTempAlive() && translator.TempFile() == copy &&
                         files.Get(copy) == expected_copy,
                     "the refusal changed the translator or the copy");
  }

  translator.KillTemp();
  VEMRA_FUZZ_CHECK(translator.Error() == Outcome::kNoError && translator.ErrorDescription().empty(),
                   "KillTemp failed: %s", translator.ErrorDescription().c_str());
  VEMRA_FUZZ_CHECK(!translator.IsTempAlive() && translator.TempFile().empty(),
                   "KillTemp left a live copy");
  // A copy the translator forgot (re-indexing failure) is not its to delete.
  VEMRA_FUZZ_CHECK(files.Exists(copy) == (decodes && !rebases), "KillTemp deleted the wrong files");
  VEMRA_FUZZ_CHECK(files.Get(source) == file, "KillTemp changed the source");
}

}  // namespace
}  // namespace vemra::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return vemra::fuzz::ForTranslatorInput(
      data, size, []<class Traits>(const std::byte* bytes, std::size_t length, std::size_t chunk) {
        vemra::fuzz::Check<Traits>(bytes, length, chunk);
      });
}
