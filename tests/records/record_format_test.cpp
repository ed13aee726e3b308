/*
 * Pins down the byte format of the records by decoding, encoding and scanning hand-made inputs.
 * Encode and Decode are checked against literal bytes, against each other and against exact error
 * texts, which carry a field path and a byte offset. The scan is then held to the reader's
 * behaviour, with the decoder's own message as the expected value. Two small byte sources feed the
 * scan and the walk: one cuts a buffer into chunks, the other imitates a file far larger than
 * memory.
 */
#include <gtest/gtest.h>

#include <array>
#include <limits>

#include "records/layout_tables.hpp"
#include "records/record_error.hpp"
#include "records/record_walker.hpp"
#include "support/fixtures.hpp"
#include "translator/record_scan.hpp"

namespace vemra::test {
namespace {

// The environment record of the file-format description: Name "ab", noon on
// 31 December 1899, one label and one unit, both arrays starting at 1.
const Bytes kWorkedExample = Hex({
    0x02, 0x00, 0x61, 0x62,                                      // Name
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F,              // DateTime 1.5
    0x00, 0x00,                                                  // Comments
    0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,  // Label header
    0x01, 0x00, 0x78, 0x02, 0x00, 0x00, 0x00, 0x0A, 0x00,        // x, 2, "", 10
    0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,  // Units header
    0x01, 0x00, 0x67,                                            // g
    0x01, 0x00,                                                  // UpperBound
});

TEST(RecordFormat, WorkedExampleDecodesToItsFieldsAndEncodesBack) {
  std::uint64_t consumed = 0;
  const MdtaHeader record = Decode<MdtaHeader>(kWorkedExample, &consumed);
  // 4 bytes of Name, 8 of DateTime, 2 of Comments, 10 + 9 for Label, 10 + 3 for Units and 2 for
  // UpperBound make 48.
  EXPECT_EQ(consumed, 48u);
  EXPECT_EQ(record.Name, "ab");
  EXPECT_EQ(record.DateTime.Value(), 1.5);
  EXPECT_EQ(record.Comments, "");
  const auto& labels = record.EnvironmentLabels.Label;
  ASSERT_EQ(labels.dims, (std::vector<Dimension>{{1, 1}}));
  EXPECT_EQ(labels.elements, (std::vector<MdtaColumnLabel>{{"x", 2, "", 10}}));
  ASSERT_EQ(record.EnvironmentLabels.Units.dims, (std::vector<Dimension>{{1, 1}}));
  EXPECT_EQ(record.EnvironmentLabels.Units.elements, std::vector<Text>{"g"});
  EXPECT_EQ(record.EnvironmentLabels.UpperBound, 1);
  EXPECT_EQ(Encode(record), kWorkedExample);
}

// An empty text and an undimensioned array each shrink to a 2-byte count of zero. The environment
// record is therefore 2 + 8 + 2 + 2 + 2 + 2 = 18 bytes, which is also the least that any such
// record can take.
TEST(RecordFormat, EmptyRecordsHaveTheirFixedSizes) {
  EXPECT_EQ(Encode(ExpConfig{}).size(), 1596u);
  EXPECT_EQ(Encode(MdtaHeader{}).size(), 18u);
  EXPECT_EQ(MinEncodedSize(kExpConfigLayout), 1596u);
  EXPECT_EQ(MinEncodedSize(kMdtaHeaderLayout), 18u);
  EXPECT_EQ(Decode<ExpConfig>(Bytes(1596)), ExpConfig{});
}

TEST(RecordFormat, ItemsLieEndToEndInFieldOrder) {
  CageConfig cage;
  cage.ENA = "e";
  cage.SubjectMass = Float32::From(1.0f);
  cage.Flow = Float32::From(2.0f);
  cage.Label[0] = "a";
  cage.Info[7] = "z";
  // Numbers are stored low byte first, so 0x0102 must end the record as 02 01.
  cage.Group = 0x0102;
  Bytes expected = Hex({0x01, 0x00, 'e', 0x00, 0x00, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40,
                        0x01, 0x00, 'a'});
  // The 14 empty texts are Label[1] to Label[7] and Info[0] to Info[6]; each is just a zero
  // length, with no padding between items.
  for (int i = 0; i < 14; ++i) expected = Concat({expected, Hex({0x00, 0x00})});
  expected = Concat({expected, Hex({0x01, 0x00, 'z', 0x02, 0x01})});
  EXPECT_EQ(Encode(cage), expected);
  EXPECT_EQ(Decode<CageConfig>(expected), cage);
}

TEST(RecordFormat, TextsKeepTheirExactBytes) {
  CdtaColumnLabel label;
  // A length of 300 is 0x012C, so both bytes of the length prefix are in use: 2C, then 01.
  label.Label = std::string(300, 'q');
  // These bytes are not valid UTF-8, so any conversion of the text on the way through would change
  // them or fail. The escape \xB5 ends before the g, which is no hex digit, so the text has 5
  // bytes.
  label.Format = "\xB5g \xE9\xFF";
  const Bytes bytes = Encode(label);
  EXPECT_EQ(bytes[0], std::byte{0x2C});
  EXPECT_EQ(bytes[1], std::byte{0x01});
  EXPECT_EQ(bytes.size(), 2u + 300 + 2 + 2 + 5 + 2);
  EXPECT_EQ(Decode<CdtaColumnLabel>(bytes), label);
}

// The bit patterns are compared, not the values: a NaN is unequal even to itself, and 0x80000000
// is minus zero, which equals plain zero. Passing the signalling NaN through floating-point
// arithmetic could also set its quiet bit.
TEST(RecordFormat, FloatsAndDatesComeBackBitForBit) {
  MiscExperimentConfig misc;
  misc.K1.bits = 0x7F800001;  // signalling NaN
  misc.K2.bits = 0xFFC12345;  // quiet NaN with payload
  misc.EffMass.bits = 0x80000000;
  ExpConfig record;
  record.DateTime.bits = 0x7FF0000000000001;  // a date that is no number
  record.MiscConfig = misc;
  const ExpConfig back = Decode<ExpConfig>(Encode(record));
  EXPECT_EQ(back.DateTime.bits, 0x7FF0000000000001u);
  EXPECT_EQ(back.MiscConfig.K1.bits, 0x7F800001u);
  EXPECT_EQ(back.MiscConfig.K2.bits, 0xFFC12345u);
  EXPECT_EQ(back.MiscConfig.EffMass.bits, 0x80000000u);
}

TEST(RecordFormat, ArrayHeadersAreReadAndWrittenAsTheyWere) {
  struct Case {
    const char* what;
    Bytes units;  // the Units item of an environment record
  };
  // After the 2-byte number of dimensions, each dimension is a 4-byte count and a signed 4-byte
  // lower bound: FD FF FF FF is -3. Arrays without elements still have to keep their dimensions,
  // such as the lower bound 7 or the 0 x 9 shape, or the bytes would not come back the same.
  const Case cases[] = {
      {"not dimensioned", Hex({0x00, 0x00})},
      {"one dimension, no elements", Hex({0x01, 0x00, 0, 0, 0, 0, 0x07, 0, 0, 0})},
      {"bounds 1 to 2", Hex({0x01, 0x00, 2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 'a', 'b', 0, 0})},
      {"negative lower bound", Hex({0x01, 0x00, 1, 0, 0, 0, 0xFD, 0xFF, 0xFF, 0xFF, 0, 0})},
      {"two dimensions, 2 x 1",
       Hex({0x02, 0x00, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0, 1, 0, 'p', 1, 0, 'q'})},
      {"two dimensions, 0 x 9", Hex({0x02, 0x00, 0, 0, 0, 0, 1, 0, 0, 0, 9, 0, 0, 0, 5, 0, 0, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The 14 zeros are an empty Name, a zero date, empty Comments and an undimensioned Label. The
    // final 0xEE lies beyond the record, so consumed has to stop one byte before the end of the
    // file.
    const Bytes file =
        Concat({Hex({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), c.units, Hex({0x2A, 0x00, 0xEE})});
    std::uint64_t consumed = 0;
    const MdtaHeader record = Decode<MdtaHeader>(file, &consumed);
    // The item after the array is read from the right place: UpperBound 42.
    EXPECT_EQ(record.EnvironmentLabels.UpperBound, 42);
    EXPECT_EQ(consumed, file.size() - 1);
    EXPECT_EQ(Encode(record), Bytes(file.begin(), file.end() - 1));
  }
}

TEST(RecordFormat, ShortOrLyingInputsFailWithFieldAndOffset) {
  struct Case {
    const char* what;
    Bytes file;
    const char* message;
  };
  const Bytes empty_header = Bytes(12);  // empty Name, zero date, empty Comments
  // A cut item is reported at its own start, but a count that cannot fit at the start of the array
  // header, byte 12. In "element cut short" the header ends at byte 22 and the first label takes 8
  // bytes, so the second starts at 30; it is called [2] because the lower bound is 1. Three labels
  // of at least 8 bytes need 24, so 23 remaining bytes are refused before any element is read.
  const Case cases[] = {
      {"empty file", {}, "unexpected end of file at byte 0 reading Name: the file ends at byte 0"},
      {"text cut short", Hex({0x05, 0x00, 'a', 'b'}),
       "unexpected end of file at byte 0 reading Name: the text is 5 bytes long and the file "
       "ends at byte 4"},
      {"date cut short", Hex({0x00, 0x00, 1, 2, 3}),
       "unexpected end of file at byte 2 reading DateTime: the file ends at byte 5"},
      {"array header cut short", Concat({empty_header, Hex({0x01, 0x00, 1, 0, 0})}),
       "unexpected end of file at byte 14 reading EnvironmentLabels.Label: the file ends at "
       "byte 17"},
      {"dimension cut inside its lower bound",
       Concat({empty_header, Hex({0x01, 0x00, 1, 0, 0, 0, 0})}),
       "unexpected end of file at byte 14 reading EnvironmentLabels.Label: the file ends at "
       "byte 19"},
      {"element cut short",
       Concat({empty_header, Hex({1, 0, 2, 0, 0, 0, 1, 0, 0, 0}), Bytes(8), Hex({0x0A, 0x00}),
               Bytes(8)}),
       "unexpected end of file at byte 30 reading EnvironmentLabels.Label[2].Label: the text "
       "is 10 bytes long and the file ends at byte 40"},
      {"count larger than the file",
       Concat({empty_header, Hex({1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}), Bytes(20)}),
       "array header of EnvironmentLabels.Label at byte 12 asks for 4294967295 elements, more "
       "than the 20 bytes left in the file can hold"},
      {"label elements need 8 bytes each",
       Concat({empty_header, Hex({1, 0, 3, 0, 0, 0, 0, 0, 0, 0}), Bytes(23)}),
       "array header of EnvironmentLabels.Label at byte 12 asks for 3 elements, more than the "
       "23 bytes left in the file can hold"},
      {"dimension product overflows",
       Concat({empty_header, Hex({2, 0}), Hex({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}),
               Hex({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}), Bytes(40)}),
       "array header of EnvironmentLabels.Label at byte 12 asks for 4294967295 x 4294967295 "
       "elements, more than the 40 bytes left in the file can hold"},
      // A text that does not grow with the header: 10,000 dimensions.
      {"many dimensions",
       [&] {
         // 0x2710 is 10000. The product of that many threes is far beyond 64 bits, and the message
         // must list only the first eight counts.
         Bytes file = Concat({empty_header, Hex({0x10, 0x27})});
         for (int d = 0; d < 10000; ++d) file = Concat({file, Hex({3, 0, 0, 0, 0, 0, 0, 0})});
         return file;
       }(),
       "array header of EnvironmentLabels.Label at byte 12 asks for 3 x 3 x 3 x 3 x 3 x 3 x 3 "
       "x 3 x ... (10000 dimensions) elements, more than the 0 bytes left in the file can hold"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      Decode<MdtaHeader>(c.file);
      // Unlike FAIL, this records the failure without leaving the test, so the remaining cases
      // still run.
      ADD_FAILURE() << "decoded";
    } catch (const RecordError& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

TEST(RecordFormat, EndInsideTheLastCageNamesItsField) {
  // Group is the last item and takes bytes 1594 and 1595, so only its first byte is present.
  const Bytes file(1595);  // one byte short of an empty experiment record
  try {
    Decode<ExpConfig>(file);
    FAIL() << "decoded";
  } catch (const RecordError& error) {
    EXPECT_STREQ(error.what(),
                 "unexpected end of file at byte 1594 reading Cages[31].Group: the file ends at "
                 "byte 1595");
  }
}

// The bytes in chunks of `chunk` bytes, as a file is read.
class ChunkedSource final : public ByteSource {
 public:
  // Keeps a view and no copy, so the bytes must outlive the source. The chunk size must not be 0,
  // or Next would never advance.
  ChunkedSource(std::span<const std::byte> bytes, std::size_t chunk)
      : bytes_(bytes), chunk_(chunk) {}
  std::span<const std::byte> Next() override {
    // The last chunk may be shorter, and once all bytes are handed out the result is an empty
    // span.
    const std::span<const std::byte> part = bytes_.first(std::min(chunk_, bytes_.size()));
    bytes_ = bytes_.subspan(part.size());
    return part;
  }
  std::uint64_t Remaining() const override { return bytes_.size(); }

 private:
  std::span<const std::byte> bytes_;
  std::size_t chunk_;
};

// The translation's scan walks the elements it does not look at by a way of
// its own; wherever the record ends and however it is read, it must fail with
// the reader's text, field path and offsets included.
TEST(RecordFormat, ScanFailsAsTheReaderDoesWhereverTheRecordEnds) {
  const Bytes whole = Encode(SampleExperiment());
  // Chunks of 1 byte split every item longer than that, chunks of 5 split items at shifting
  // places, and the last size delivers the record in one piece.
  for (const std::size_t chunk : {std::size_t{1}, std::size_t{5}, whole.size()}) {
    SCOPED_TRACE("chunks of " + std::to_string(chunk) + " bytes");
    ChunkedSource all(whole, chunk);
    EXPECT_EQ(ScanRecord(all, kExpConfigLayout).size, whole.size());
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
      const Bytes file(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
      // Stays empty if Decode accepts the cut record, which no error text of the scan would match.
      std::string expected;
      try {
        Decode<ExpConfig>(file);
      } catch (const RecordError& error) {
        expected = error.what();
      }
      ChunkedSource source(file, chunk);
      try {
        ScanRecord(source, kExpConfigLayout);
        ADD_FAILURE() << "the scan took a record cut at byte " << cut;
      } catch (const RecordError& error) {
        // ASSERT ends the test at the first difference; a fault common to many cuts would
        // otherwise be reported thousands of times.
        ASSERT_EQ(error.what(), expected) << "cut at byte " << cut;
      }
    }
  }
}

TEST(RecordFormat, ExactCountFitsAndTheFileMayEndAfterTheRecord) {
  // Three empty labels take exactly the 24 bytes that remain before Units.
  Bytes file = Concat({Bytes(12), Hex({1, 0, 3, 0, 0, 0, 0, 0, 0, 0}), Bytes(24), Bytes(4)});
  const MdtaHeader record = Decode<MdtaHeader>(file);
  EXPECT_EQ(record.EnvironmentLabels.Label.elements.size(), 3u);

  // Two dimensions, 4e9 by 0: no element at all, whatever the other count.
  file = Concat({Bytes(12), Hex({2, 0, 0x00, 0x28, 0x6B, 0xEE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
                 Bytes(4)});
  // The first count is 0xEE6B2800, or 4,000,000,000. The check has to use the product, which is 0;
  // refusing on the first count alone would reject a valid record.
  const MdtaHeader empty = Decode<MdtaHeader>(file);
  EXPECT_TRUE(empty.EnvironmentLabels.Label.elements.empty());
  EXPECT_EQ(empty.EnvironmentLabels.Label.dims,
            (std::vector<Dimension>{{4'000'000'000u, 0}, {0, 0}}));
}

// Encode must throw a RecordError with exactly this text. EXPECT_STREQ compares the characters,
// where EXPECT_EQ on two char pointers would compare addresses.
void ExpectEncodingError(const MdtaHeader& record, const char* message) {
  try {
    Encode(record);
    ADD_FAILURE() << "encoded";
  } catch (const RecordError& error) {
    EXPECT_STREQ(error.what(), message);
  }
}

// A source of `prefix` followed by zeros up to `size` bytes, from one small
// buffer: a file that holds more than memory could.
class ZeroFilledSource final : public ByteSource {
 public:
  ZeroFilledSource(Bytes prefix, std::uint64_t size) : prefix_(std::move(prefix)), left_(size) {}
  std::span<const std::byte> Next() override {
    std::span<const std::byte> chunk =
        prefix_.empty() ? std::span<const std::byte>(zeros_) : std::span<const std::byte>(prefix_);
    // The smaller value is at most the chunk's own size, so the cast cannot lose bits even where
    // std::size_t has 32. At the end left_ is 0 and the chunk is empty.
    chunk = chunk.first(static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), left_)));
    left_ -= chunk.size();
    // The swap passes the buffer to held_ without moving its bytes, so the returned view stays
    // valid, and it leaves prefix_ empty, which makes later calls serve zeros.
    if (!prefix_.empty()) held_.swap(prefix_);
    return chunk;
  }
  std::uint64_t Remaining() const override { return left_; }

 private:
  Bytes prefix_;
  Bytes held_;  // the prefix, alive while the walk reads its view
  std::uint64_t left_;
  std::array<std::byte, 4096> zeros_{};
};

// Element counts are never narrowed: 2 x 2^31 empty texts, which the file
// holds, are 2^32 elements on every platform, not 0 where a size has 32 bits.
TEST(RecordFormat, ElementCountsKeepAllTheirBits) {
  const Bytes prefix = Hex({0, 0, 0, 0,    0, 0, 0, 0, 0, 0, 0, 0,  // Name, DateTime, Comments
                            1, 0, 0, 0,    0, 0, 0, 0, 0, 0,        // Label: empty, from 0
                            2, 0, 2, 0,    0, 0, 0, 0, 0, 0,        // Units: 2 dimensions, 2 from 0
                            0, 0, 0, 0x80, 0, 0, 0, 0});            // ... by 2^31 from 0
  // A type of its own, so that an error thrown by the walk cannot be mistaken for reaching the
  // first element.
  struct Stop {};
  struct FirstElement final : WalkVisitor {
    std::uint64_t elements = 0;
    void Dimensions(const LayoutEntry&, std::span<const Dimension>, std::uint64_t count,
                    std::uint64_t, const FieldPath&) {
      // Called for Label and then for Units, so the value left at the end is that of Units.
      elements = count;
    }
    // The first element is reached; walking them all would take long.
    void EnterElement(std::uint64_t /*element*/) { throw Stop{}; }
  } visitor;
  // Each empty text is a 2-byte length, so the elements take 2 * 2^32 bytes, and the last 2 are
  // UpperBound. If the count were cut to 32 bits it would be 0, no element would be entered and
  // Stop would not be thrown.
  ZeroFilledSource source(prefix, prefix.size() + (std::uint64_t{2} << 32) + 2);
  EXPECT_THROW(WalkRecord(source, kMdtaHeaderLayout, visitor), Stop)
      << "the 2^32 elements were not walked";
  EXPECT_EQ(visitor.elements, std::uint64_t{1} << 32);
}

TEST(RecordFormat, WriterRefusesRecordsWithoutAnEncoding) {
  MdtaHeader long_text;
  // The path names the element by its index, as the reader does.
  long_text.EnvironmentLabels.Label = LabelArray<MdtaColumnLabel>(5, 2);
  long_text.EnvironmentLabels.Label.elements[1].Format = std::string(65536, 'x');
  MdtaHeader mismatched;
  mismatched.EnvironmentLabels.Units.dims = {{3, 0}};
  mismatched.EnvironmentLabels.Units.elements = {"a"};

  ExpectEncodingError(long_text,
                      "cannot encode EnvironmentLabels.Label[6].Format: the text is 65536 "
                      "bytes long and a text holds at most 65535");
  ExpectEncodingError(mismatched,
                      "cannot encode EnvironmentLabels.Units: it holds 1 elements but its "
                      "dimensions call for 3");
  // The longest text that fits must still make the round trip.
  long_text.EnvironmentLabels.Label.elements[1].Format.resize(65535);
  EXPECT_EQ(Decode<MdtaHeader>(Encode(long_text)), long_text);
}

TEST(RecordFormat, RandomRecordsRoundTrip) {
  // The fixed seed makes the engine yield the same numbers on each run, so a failure can be
  // repeated.
  std::mt19937 random(7);
  auto text = [&] { return std::string(random() % 20, static_cast<char>(random())); };
  for (int round = 0; round < 50; ++round) {
    // The cast comes before the subtraction because the random number is unsigned: 5 - 100 would
    // wrap to a huge value instead of giving -95.
    ExpConfig record = SampleExperiment(static_cast<std::int32_t>(random() % 200) - 100);
    record.Name = text();
    record.MiscConfig.Notes = text();
    record.Cages[random() % 32].Label[random() % 8] = text();
    record.Temp.Units.elements.assign(random() % 30, text());
    // Set after the elements, since the writer refuses a record whose dimensions and element count
    // differ. The lower bound may be any 32-bit value, as the format itself has no 16-bit limit on
    // it.
    record.Temp.Units.dims = {{static_cast<std::uint32_t>(record.Temp.Units.elements.size()),
                               static_cast<std::int32_t>(random())}};
    const Bytes bytes = Encode(record);
    std::uint64_t consumed = 0;
    EXPECT_EQ(Decode<ExpConfig>(bytes, &consumed), record);
    EXPECT_EQ(consumed, bytes.size());
  }
}

}  // namespace
}  // namespace vemra::test
