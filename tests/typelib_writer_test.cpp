// The type-library writer's output checked without the platform's loader:
// record packing, the name hash, the file's structure and its determinism.
// What LoadTypeLib makes of the file is tests/windows/typelib_readback_test.
#include "component/generator/typelib_writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "component/generator/msft_format.hpp"
#include "component/record_packing.hpp"
#include "records/layout_tables.hpp"

namespace vemra::component {
namespace {

// Walks each record's fields in order, with end holding where the previous field stopped. A field
// may start later than that, since padding is allowed, but not earlier, and its offset must be a
// multiple of its own alignment, which is capped at 4.
TEST(RecordPacking, FieldsAtFourBytePackingGiveTheLibrarysSizes) {
  struct Case {
    const RecordLayout* layout;
    std::uint32_t size;
  };
  const Case cases[] = {
      {&kCdtaColumnLabelLayout, 16},  {&kMeasurementLabelLayout, 12},
      {&kCageConfigLayout, 84},       {&kMiscExperimentConfigLayout, 92},
      {&kExpConfigLayout, 2880},      {&kMdtaColumnLabelLayout, 16},
      {&kEnvironmentLabelLayout, 12}, {&kMdtaHeaderLayout, 28},
  };
  for (const Case& c : cases) {
    const PackedRecord packed = PackRecord(*c.layout);
    EXPECT_EQ(packed.size, c.size) << c.layout->name;
    EXPECT_EQ(packed.alignment, 4u) << c.layout->name;
    std::uint32_t end = 0;
    for (const PackedField& field : packed.fields) {
      EXPECT_GE(field.offset, end) << c.layout->name << "." << field.name << " overlaps";
      EXPECT_EQ(field.offset % field.alignment, 0u) << c.layout->name << "." << field.name;
      EXPECT_LE(field.alignment, 4u) << c.layout->name << "." << field.name;
      end = field.offset + field.size;
    }
    EXPECT_LE(end, packed.size) << c.layout->name;
  }

  // The 8-byte date follows the 4-byte name directly: 4-byte packing, not 8.
  for (const RecordLayout* layout : {&kExpConfigLayout, &kMdtaHeaderLayout}) {
    // The name ends at 4, which is no multiple of 8, so 8-byte alignment would move the date to 8
    // and shift what follows.
    const PackedField date = PackRecord(*layout).fields.at(1);
    EXPECT_STREQ(date.name, "DateTime") << layout->name;
    EXPECT_EQ(date.element, ElementType::kDate) << layout->name;
    EXPECT_EQ(date.offset, 4u) << layout->name;
    EXPECT_EQ(date.size, 8u) << layout->name;
  }
  // Cages closes the record: 192 + 32 * 84 = 2880, the size given in the table above.
  const PackedField cages = PackRecord(kExpConfigLayout).fields.back();
  EXPECT_STREQ(cages.name, "Cages");
  EXPECT_EQ(cages.shape, FieldShape::kFixedArray);
  EXPECT_EQ(cages.record, &kCageConfigLayout);
  EXPECT_EQ(cages.count, 32);
  EXPECT_EQ(cages.offset, 192u);
  EXPECT_EQ(cages.size, 32u * 84u);
}

// Values of LHashValOfNameSysA(SYS_WIN32, 0, name) & 0xFFFF, from the
// platform; the last shows its quirks (W as V, Y as U, '/' as 0).
TEST(TypeLibraryNameHash, IsThePlatformsHash) {
  // The hash is stored with each name and its remainder picks the bucket: a 0x200-byte table has
  // 128 four-byte buckets, so 0x6781 falls in bucket 1. A wrong hash would file a name where a
  // lookup does not search.
  const std::pair<const char*, std::uint16_t> cases[] = {
      {"Vemra", 0x6781},    {"_CdtaTranslator", 0xEEBB},   {"ColWidth", 0x1579},
      {"filename", 0xC36A}, {"CountWindowsStart", 0xB8C7}, {"Yy/wW", 0x95B2},
  };
  for (const auto& [name, hash] : cases) {
    EXPECT_EQ(TypeLibraryNameHash(name), hash) << name;
  }
}

// Little-endian reads with the failing byte offset in the message.
class FileView {
 public:
  explicit FileView(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::size_t size() const { return bytes_.size(); }
  // A read past the end is recorded as a failure but yields 0, so the test goes on. ADD_FAILURE is
  // used because gtest's ASSERT macros need a function that returns void.
  std::int32_t Word(std::size_t at) const {
    if (at + 4 > bytes_.size()) {
      ADD_FAILURE() << "word at byte " << at << " is past the end (" << bytes_.size() << ")";
      return 0;
    }
    // The top byte is made unsigned before its shift, since 0xFF << 24 does not fit a signed int.
    // Four 0xFF bytes come out as -1, which marks an absent segment or the end of a chain.
    return static_cast<std::int32_t>(bytes_[at] | bytes_[at + 1] << 8 | bytes_[at + 2] << 16 |
                                     static_cast<std::uint32_t>(bytes_[at + 3]) << 24);
  }
  // Unlike Word, this gives 0 past the end without recording a failure.
  std::uint8_t Byte(std::size_t at) const { return at < bytes_.size() ? bytes_[at] : 0; }
  std::uint16_t Half(std::size_t at) const {
    return static_cast<std::uint16_t>(Byte(at) | Byte(at + 1) << 8);
  }
  // Past the end the result is a marker text, so a name comparison fails and its message shows the
  // offset.
  std::string Text(std::size_t at, std::size_t length) const {
    if (at + length > bytes_.size()) return "<past the end at byte " + std::to_string(at) + ">";
    return std::string(bytes_.begin() + static_cast<std::ptrdiff_t>(at),
                       bytes_.begin() + static_cast<std::ptrdiff_t>(at + length));
  }

  struct SegmentEntry {
    std::int32_t offset, length;
  };
  // The directory follows the header and a table of one word per type; 14 types put it 56 bytes
  // after the header.
  std::size_t DirectoryStart() const {
    return msft::kHeaderSize + 4 * static_cast<std::size_t>(Word(msft::kHeaderTypeCount));
  }
  // Offsets count from the start of the file. The entry's last two words are left out here and
  // checked directly by the header test.
  SegmentEntry Segment(msft::Segment segment) const {
    const std::size_t at = DirectoryStart() + segment * msft::kSegmentEntrySize;
    return {Word(at), Word(at + 4)};
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

TEST(TypeLibraryFile, HeaderAndSegmentDirectoryDescribeTheWholeFile) {
  const FileView file(BuildTypeLibrary());
  using namespace msft;
  EXPECT_EQ(file.Word(kHeaderMagic), 0x5446534D) << "\"MSFT\"";
  EXPECT_EQ(file.Word(kHeaderFormatVersion), 0x00010002);
  EXPECT_EQ(file.Word(kHeaderLcid), 0);
  EXPECT_EQ(file.Word(kHeaderLcid2), 0);
  EXPECT_EQ(file.Word(kHeaderVarFlags), 0x41) << "SYS_WIN32, no help file";
  EXPECT_EQ(file.Word(kHeaderVersion), 14);
  EXPECT_EQ(file.Word(kHeaderLibFlags), 0);
  EXPECT_EQ(file.Word(kHeaderTypeCount), 14);
  EXPECT_EQ(file.Word(kHeaderHelpFile), -1);
  EXPECT_EQ(file.Word(kHeaderCustomData), -1);
  EXPECT_EQ(file.Word(kHeaderImportCount), 1);
  EXPECT_EQ(file.Word(kHeaderDispatchRef) & 3, 1) << "IDispatch is an imported type";
  // Entry i is where type i starts within the type-info segment, at 100 bytes each: type 13 is at
  // 1300.
  for (std::size_t i = 0; i < 14; ++i) {
    EXPECT_EQ(file.Word(kHeaderSize + 4 * i), static_cast<std::int32_t>(100 * i)) << "type " << i;
  }

  // Every segment is either absent or inside the file, and together they
  // follow the directory without gap or overlap.
  std::vector<FileView::SegmentEntry> present;
  for (std::uint32_t s = 0; s < kSegmentCount; ++s) {
    const std::size_t at = file.DirectoryStart() + s * kSegmentEntrySize;
    EXPECT_EQ(file.Word(at + 8), -1) << "segment " << s << " at byte " << at;
    EXPECT_EQ(file.Word(at + 12), 0x0F) << "segment " << s << " at byte " << at;
    const FileView::SegmentEntry entry{file.Word(at), file.Word(at + 4)};
    if (entry.offset == -1) {
      EXPECT_EQ(entry.length, 0) << "segment " << s;
    } else {
      EXPECT_GT(entry.length, 0) << "segment " << s;
      present.push_back(entry);
    }
  }
  // Directory order need not be file order, so the entries are sorted by offset before the gap
  // check. Absent ones were left out, as their -1 would sort first.
  std::sort(present.begin(), present.end(),
            [](const auto& a, const auto& b) { return a.offset < b.offset; });
  std::size_t end = file.DirectoryStart() + kSegmentCount * kSegmentEntrySize;
  for (const auto& entry : present) {
    EXPECT_EQ(static_cast<std::size_t>(entry.offset), end) << "segment at byte " << entry.offset;
    end = static_cast<std::size_t>(entry.offset + entry.length);
  }
  EXPECT_EQ(file.Segment(kTypeInfoSegment).length, 14 * 100);
  EXPECT_EQ(file.Segment(kGuidHashSegment).length, 0x80);
  EXPECT_EQ(file.Segment(kNameHashSegment).length, 0x200);
  EXPECT_EQ(file.Segment(kCustomDataSegment).offset, -1);

  // The member data of the types comes last, each block where its type says.
  const std::size_t types = static_cast<std::size_t>(file.Segment(kTypeInfoSegment).offset);
  for (std::size_t i = 0; i < 14; ++i) {
    // This offset counts from the start of the file. A type without members still has to give the
    // current end, but takes up no bytes there.
    const std::size_t at = static_cast<std::size_t>(file.Word(types + 100 * i + kTypeMemberData));
    EXPECT_EQ(at, end) << "member data of type " << i;
    const std::int32_t elements = file.Word(types + 100 * i + kTypeElementCount);
    if (elements != 0) {
      // One word holds two member counts, one in each half. A block is a 4-byte length, that many
      // bytes of member records, then 12 bytes per member: with length 40 and 2 members, 4 + 40 +
      // 24 = 68.
      const auto members = static_cast<std::size_t>((elements & 0xFFFF) + (elements >> 16));
      end = at + 4 + static_cast<std::size_t>(file.Word(at)) + 12 * members;
    }
  }
  EXPECT_EQ(end, file.size()) << "bytes after the last member data";
}

TEST(TypeLibraryFile, TypeDescriptionsAreStoredAsTheLoaderExpects) {
  const FileView file(BuildTypeLibrary());
  using namespace msft;
  struct Expected {
    const char* name;
    std::uint32_t kind;  // as stored: a dual interface is a dispatch interface
    std::int32_t flags;
    std::int32_t size;
  };
  // The row number is the type number, so the order matters. Record sizes repeat those expected of
  // PackRecord.
  const Expected expected[] = {
      {"_CdtaTranslator", 4, 0x11D0, 4},
      {"CdtaTranslator", 5, 0x0002, 4},
      {"_MdtaTranslator", 4, 0x11D0, 4},
      {"MdtaTranslator", 5, 0x0002, 4},
      {"CdtaError", 0, 0, 4},
      {"CdtaColumnLabel", 1, 0, 16},
      {"MeasurementLabel", 1, 0, 12},
      {"CageConfig", 1, 0, 84},
      {"MiscExperimentConfig", 1, 0, 92},
      {"ExpConfig", 1, 0, 2880},
      {"MdtaError", 0, 0, 4},
      {"MdtaColumnLabel", 1, 0, 16},
      {"EnvironmentLabel", 1, 0, 12},
      {"MdtaHeader", 1, 0, 28},
  };
  const std::size_t types = static_cast<std::size_t>(file.Segment(kTypeInfoSegment).offset);
  const std::size_t names = static_cast<std::size_t>(file.Segment(kNameSegment).offset);
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const std::size_t at = types + 100 * i;
    // The word packs the kind in bits 0 to 3, the alignment in bits 11 to 15 and the type number
    // from bit 16 up. For type 5, a record of alignment 4, the checked bits add up to 0x00052001.
    const auto kind_word = static_cast<std::uint32_t>(file.Word(at + kTypeKindWord));
    EXPECT_EQ(kind_word & 0xF, expected[i].kind) << expected[i].name;
    EXPECT_EQ(kind_word >> 16, i) << expected[i].name;
    EXPECT_EQ(file.Word(at + kTypeFlags), expected[i].flags) << expected[i].name;
    EXPECT_EQ(file.Word(at + kTypeInstanceSize), expected[i].size) << expected[i].name;
    EXPECT_EQ(file.Word(at + kTypeVersion), 1) << expected[i].name << ": version 1.0";
    if (expected[i].kind == 0 || expected[i].kind == 1) {
      EXPECT_EQ(kind_word >> 11 & 0x1F, 4u) << expected[i].name << ": alignment";
    }
    // The type stores an offset into the name segment. There, byte 8 of the entry is the name's
    // length, the text follows the intro, and the first word points back to the type by its 100 *
    // i offset.
    const std::size_t name = names + static_cast<std::size_t>(file.Word(at + kTypeName));
    EXPECT_EQ(file.Text(name + kNameIntroSize, file.Byte(name + 8)), expected[i].name);
    EXPECT_EQ(file.Word(name), static_cast<std::int32_t>(100 * i)) << expected[i].name;
  }
  // Both interfaces: IDispatch's seven functions and the six members.
  for (std::size_t i : {0u, 2u}) {
    EXPECT_EQ(file.Half(types + 100 * i + kTypeVtableSize), 13 * 4) << expected[i].name;
    EXPECT_EQ(file.Half(types + 100 * i + kTypeImplTypeCount), 1) << expected[i].name;
    EXPECT_EQ(file.Word(types + 100 * i + kTypeDataType1), file.Word(kHeaderDispatchRef))
        << expected[i].name << " derives from IDispatch";
  }
}

// Reads the names twice: first straight through the segment to collect each entry's offset, then
// along the chains from each bucket. Both passes must meet the same entries.
TEST(TypeLibraryFile, EveryNameIsChainedIntoItsHashBucketOnce) {
  const FileView file(BuildTypeLibrary());
  using namespace msft;
  const auto names = file.Segment(kNameSegment);
  const auto hash = file.Segment(kNameHashSegment);
  std::vector<std::size_t> entries;
  std::int32_t chars = 0;
  for (std::size_t at = 0; at < static_cast<std::size_t>(names.length);) {
    entries.push_back(at);
    const std::size_t length = file.Byte(static_cast<std::size_t>(names.offset) + at + 8);
    chars += static_cast<std::int32_t>(length);
    // Entries are padded to a multiple of 4: an intro and name of 17 bytes together take (17 + 3)
    // / 4 * 4 = 20.
    at += (kNameIntroSize + length + 3) / 4 * 4;
  }
  EXPECT_EQ(static_cast<std::int32_t>(entries.size()), file.Word(kHeaderNameCount));
  EXPECT_EQ(chars, file.Word(kHeaderNameChars));

  std::vector<int> seen(entries.size(), 0);
  for (std::size_t bucket = 0; bucket < kNameHashSize / 4; ++bucket) {
    std::int32_t at = file.Word(static_cast<std::size_t>(hash.offset) + 4 * bucket);
    // The step limit ends a chain that loops back on itself; at least one entry then has a count
    // above 1 below.
    for (int steps = 0; at != -1 && steps <= static_cast<int>(entries.size()); ++steps) {
      const auto found = std::find(entries.begin(), entries.end(), static_cast<std::size_t>(at));
      ASSERT_NE(found, entries.end()) << "bucket " << bucket << " points at " << at;
      const std::size_t entry = static_cast<std::size_t>(names.offset + at);
      const std::string name = file.Text(entry + kNameIntroSize, file.Byte(entry + 8));
      EXPECT_EQ(file.Half(entry + 10), TypeLibraryNameHash(name)) << name;
      EXPECT_EQ(file.Half(entry + 10) % (kNameHashSize / 4), bucket) << name;
      ++seen[static_cast<std::size_t>(found - entries.begin())];
      at = file.Word(entry + 4);
    }
  }
  // A count of 0 marks a name that no bucket leads to, 2 or more a name reached twice.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(seen[i], 1) << "name at byte " << entries[i] << " of the name segment";
  }
}

// No time stamp, no tool version: the bytes depend on the descriptors alone,
// so the build's file (written by the build machine's generator) equals what
// this program computes.
TEST(TypeLibraryFile, OutputDependsOnTheDescriptorsAlone) {
  const std::vector<std::uint8_t> bytes = BuildTypeLibrary();
  // Two builds in one process could differ if a clock or uninitialised memory got into the bytes.
  EXPECT_EQ(BuildTypeLibrary(), bytes);
  // Binary mode keeps the bytes as stored; text mode on Windows would alter line ends.
  std::ifstream generated(VEMRA_GENERATED_TYPELIB, std::ios::binary);
  ASSERT_TRUE(generated) << VEMRA_GENERATED_TYPELIB;
  // istreambuf_iterator takes raw characters, whereas istream_iterator would skip white space by
  // default.
  const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(generated)), {});
  EXPECT_EQ(file, bytes) << VEMRA_GENERATED_TYPELIB;
}

}  // namespace
}  // namespace vemra::component
