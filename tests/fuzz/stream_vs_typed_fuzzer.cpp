// The translation's streaming path against the typed path on the same file:
// Translate (one walk over the bytes, headers checked and lower bounds
// patched in the copy) must agree with decoding a typed record, re-basing it
// and encoding it over the file, in acceptance, outcome, text and the bytes
// of the copy.
//
// Input: one control byte, then the file. Bit 0 of the control byte picks the
// translator (0 CdtaTranslator, 1 MdtaTranslator); the other seven bits times
// 97 give the most bytes one read of the file returns (0: no limit).
#include <string>

#include "fuzz_support.hpp"
#include "records/record_error.hpp"
#include "records/record_reader.hpp"
#include "records/record_writer.hpp"
#include "support/memory_file_system.hpp"
#include "support/typed_rebase.hpp"
#include "translator/translator.hpp"

namespace vemra::fuzz {
namespace {

template <class Traits>
void Check(const std::byte* data, std::size_t size, std::size_t read_chunk) {
  using Record = typename Traits::Record;
  const RecordLayout& layout = LayoutOf<Record>();
  const Path source = "/lab/run.dat";
  const Path copy = Path("/lab/run.") + Path(Traits::Kind().suffix);
  const Bytes file(data, data + size);

  // The typed path.
  Outcome expected = Outcome::kNoError;
  std::string expected_text;
  Bytes expected_copy = file;
  Record record{};
  try {
    MemorySource memory(file);
    ReadRecord(memory, layout, &record);
    try {
      test::RebaseArrays(layout, &record);
      VectorSink sink;
      WriteRecord(sink, layout, &record);
      std::copy(sink.Bytes().begin(), sink.Bytes().end(), expected_copy.begin());
    } catch (const std::exception& error) {
      expected = Outcome::kZeroIndexesError;
      expected_text = error.what();
    }
  } catch (const RecordError& error) {
    expected = Outcome::kTranslateError;
    expected_text =
        "cannot decode /lab/run.dat as " + std::string(layout.name) + ": " + error.what();
  }

  // The streaming path.
  test::MemoryFileSystem files;
  files.Put(source, file);
  if (read_chunk != 0) files.SetReadChunk(read_chunk);
  Translator translator(Traits::Kind(), files);
  const bool translated = translator.Translate(source);

  VEMRA_FUZZ_CHECK(translated == (expected == Outcome::kNoError),
                   "Translate answered %d where the typed path gives outcome %d",
                   translated ? 1 : 0, OutcomeCode(Traits::Kind(), expected));
  VEMRA_FUZZ_CHECK(translator.Error() == expected, "outcome %d, the typed path gives %d",
                   translator.ErrorCode(), OutcomeCode(Traits::Kind(), expected));
  VEMRA_FUZZ_CHECK(translator.ErrorDescription() == expected_text,
                   "text \"%s\", the typed path gives \"%s\"",
                   translator.ErrorDescription().c_str(), expected_text.c_str());
  if (expected == Outcome::kTranslateError) {
    VEMRA_FUZZ_CHECK(files.Names() == std::vector<Path>{source}, "a copy of an undecodable file");
  } else {
    VEMRA_FUZZ_CHECK(files.Names().size() == 2 && files.Exists(copy), "no copy, or a stray file");
    VEMRA_FUZZ_CHECK(files.Get(copy) == expected_copy, "the copies of the two paths differ");
  }
}

}  // namespace
}  // namespace vemra::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return vemra::fuzz::ForTranslatorInput(
      data, size, []<class Traits>(const std::byte* bytes, std::size_t length, std::size_t chunk) {
        vemra::fuzz::Check<Traits>(bytes, length, chunk);
      });
}
