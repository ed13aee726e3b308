// The type-library writer's output checked without the platform's loader, on
// both platforms: record packing, the name hash, the file's structure and its
// determinism. What LoadTypeLib makes of the files is
// tests/windows/typelib_readback_test; both check against typelib_expectations.hpp.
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
#include "component/type_library_descriptor.hpp"
#include "component/typelib_expectations.hpp"
#include "records/layout_tables.hpp"

namespace vemra::component {
namespace {

namespace expected = test::typelib;

// A target platform of the writer with its column of the expectations.
struct PlatformCase {
  const TargetPlatform* target;
  const expected::Platform* expected;
};
// Each test target is paired by hand with its expected column; DescriptorsAgreeWithTheExpectations
// checks the pairing, so a swapped pair fails there by name before the other mismatches need
// reading.
const PlatformCase kPlatformCases[] = {{&kWin32, &expected::kWin32}, {&kWin64, &expected::kWin64}};
// GoogleTest finds this overload by argument-dependent lookup; without it a failing case would be
// printed as the raw bytes of two pointers.
void PrintTo(const PlatformCase& c, std::ostream* out) { *out << c.target->name; }
// GoogleTest builds the test names from this result, so each target's name must be unique and hold
// only letters, digits or underscores.
std::string PlatformName(const testing::TestParamInfo<PlatformCase>& info) {
  return info.param.target->name;
}

class OnEachPlatform : public testing::TestWithParam<PlatformCase> {
 protected:
  const TargetPlatform& Target() const { return *GetParam().target; }
  const expected::Platform& Expected() const { return *GetParam().expected; }
};
// Every TEST_P of the fixture runs once per entry of kPlatformCases, so a platform added there is
// covered by all of them.
INSTANTIATE_TEST_SUITE_P(Platforms, OnEachPlatform, testing::ValuesIn(kPlatformCases),
                         PlatformName);

TEST(Platforms, DescriptorsAgreeWithTheExpectations) {
  for (const PlatformCase& c : kPlatformCases) {
    EXPECT_STREQ(c.target->name, c.expected->name);
    EXPECT_EQ(static_cast<int>(c.target->syskind), c.expected->syskind) << c.target->name;
    EXPECT_EQ(c.target->pointer_size, c.expected->pointer_size) << c.target->name;
    const msft::DescriptionSizes sizes = msft::DescriptionSizesOn(*c.target);
    // The order must be that of description_sizes in the expectations, since the comparison is by
    // position; FunctionRecordsUseThePlatformsSizes also relies on indexes 0, 1 and 2 being
    // FUNCDESC, ELEMDESC and TYPEDESC.
    const int written[] = {sizes.funcdesc, sizes.elemdesc, sizes.typedesc,
                           sizes.vardesc,  sizes.variant,  sizes.arraydesc};
    // This form of std::equal takes its length from the first range alone, so the expected array
    // must hold at least as many sizes as written.
    EXPECT_TRUE(std::equal(std::begin(written), std::end(written),
                           std::begin(c.expected->description_sizes)))
        << c.target->name;
  }
}

// The element type of a packed field as the expectations spell it.
std::string Spelling(const PackedField& field) {
  // An element type without a case below leaves this empty, and the comparison with the expected
  // spelling then shows the omission.
  std::string element;
  switch (field.element) {
    case ElementType::kI2: element = "I2"; break;
    case ElementType::kI4: element = "I4"; break;
    case ElementType::kR4: element = "R4"; break;
    case ElementType::kDate: element = "DATE"; break;
    case ElementType::kBstr: element = "BSTR"; break;
    case ElementType::kRecord: element = field.record->name; break;
  }
  // The shape wraps the element's spelling: a fixed array of three kR4 gives "R4[3]", and a safe
  // array of kBstr gives "SAFEARRAY(BSTR)".
  switch (field.shape) {
    case FieldShape::kScalar: return element;
    case FieldShape::kSafeArray: return "SAFEARRAY(" + element + ")";
    case FieldShape::kFixedArray: return element + "[" + std::to_string(field.count) + "]";
  }
  return "?";
}

TEST_P(OnEachPlatform, RecordPackingGivesTheLibrarysFieldsOffsetsAndSizes) {
  for (const expected::Record& record : expected::kRecords) {
    // A record is found by its type index in the library; at() throws on an index outside the
    // table, which fails the test instead of reading past it.
    const TypeDescriptor& type = *kTypes.at(static_cast<std::size_t>(record.index));
    // Fatal, because the record is dereferenced on the next line.
    ASSERT_NE(type.record, nullptr) << type.name;
    const PackedRecord packed = PackRecord(*type.record, Target());
    EXPECT_EQ(packed.size, record.size.On(Expected())) << type.name;
    EXPECT_EQ(packed.alignment, Expected().record_alignment) << type.name;
    // Fatal, because the loop uses one index for both field lists.
    ASSERT_EQ(packed.fields.size(), record.fields.size()) << type.name;
    // The first byte after the previous field. Padding may leave a gap but fields may not overlap:
    // after a field at offset 8 of size 4, the next may start at 12 or 16 but not at 10.
    std::uint32_t end = 0;
    for (std::size_t i = 0; i < packed.fields.size(); ++i) {
      const PackedField& field = packed.fields[i];
      const std::string where = std::string(type.name) + "." + field.name;
      EXPECT_STREQ(field.name, record.fields[i].name) << where;
      EXPECT_EQ(Spelling(field), record.fields[i].type) << where;
      EXPECT_EQ(field.offset, record.fields[i].offset.On(Expected())) << where;
      EXPECT_GE(field.offset, end) << where << " overlaps the field before it";
      EXPECT_EQ(field.offset % field.alignment, 0u) << where;
      end = field.offset + field.size;
    }
    // Not an equality, since padding after the last field may round the record's size up.
    EXPECT_LE(end, packed.size) << type.name;
  }
}

// Values of LHashValOfNameSysA(SYS_WIN32, 0, name) & 0xFFFF, from the
// platform, which gives SYS_WIN64 the same; the last shows its quirks (W as
// V, Y as U, '/' as 0).
TEST(TypeLibraryNameHash, IsThePlatformsHash) {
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
  // The view owns its bytes, so it can be built straight from the temporary that BuildTypeLibrary
  // returns.
  explicit FileView(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::size_t size() const { return bytes_.size(); }
  std::int32_t Word(std::size_t at) const {
    // The failure is not fatal: the caller gets 0 and goes on, so one short file can produce
    // several messages, of which the first matters.
    if (at + 4 > bytes_.size()) {
      ADD_FAILURE() << "word at byte " << at << " is past the end (" << bytes_.size() << ")";
      return 0;
    }
    // Bytes are widened to unsigned before shifting, so a top byte of 0x80 or more does not shift
    // into the sign bit of an int. The bytes 4D 53 46 54 give 0x5446534D, whatever the byte order
    // of the host.
    const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(bytes_[at + i]); };
    return static_cast<std::int32_t>(byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24);
  }
  // Unlike Word, this yields 0 past the end without reporting a failure, so only the caller's
  // comparison can reveal it; Half inherits this.
  std::uint8_t Byte(std::size_t at) const { return at < bytes_.size() ? bytes_[at] : 0; }
  std::uint16_t Half(std::size_t at) const {
    return static_cast<std::uint16_t>(Byte(at) | Byte(at + 1) << 8);
  }
  std::string Text(std::size_t at, std::size_t length) const {
    // The marker is returned as the text itself, so comparing it with an expected name fails and
    // shows the offset.
    if (at + length > bytes_.size()) return "<past the end at byte " + std::to_string(at) + ">";
    return std::string(bytes_.begin() + static_cast<std::ptrdiff_t>(at),
                       bytes_.begin() + static_cast<std::ptrdiff_t>(at + length));
  }

  // The offset counts from the start of the file; -1 with length 0 stands for an absent segment.
  struct SegmentEntry {
    std::int32_t offset, length;
  };
  std::size_t DirectoryStart() const {
    // One 4-byte word per type lies between the header and the directory, so its place depends on
    // the type count: 14 types put it 56 bytes after the header.
    return msft::kHeaderSize + 4 * static_cast<std::size_t>(Word(msft::kHeaderTypeCount));
  }
  SegmentEntry Segment(msft::Segment segment) const {
    // The segment's enumerator is its position in the directory. Only the first two words of an
    // entry are returned; the words at 8 and 12 are checked in the header test.
    const std::size_t at = DirectoryStart() + segment * msft::kSegmentEntrySize;
    return {Word(at), Word(at + 4)};
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

TEST_P(OnEachPlatform, HeaderAndSegmentDirectoryDescribeTheWholeFile) {
  const FileView file(BuildTypeLibrary(Target()));
  using namespace msft;
  EXPECT_EQ(file.Word(kHeaderMagic), 0x5446534D) << "\"MSFT\"";
  EXPECT_EQ(file.Word(kHeaderFormatVersion), 0x00010002);
  EXPECT_EQ(file.Word(kHeaderLcid), 0);
  EXPECT_EQ(file.Word(kHeaderLcid2), 0);
  EXPECT_EQ(file.Word(kHeaderVarFlags), 0x40 | Expected().syskind) << "system kind, no help file";
  EXPECT_EQ(file.Word(kHeaderVersion), 14);
  EXPECT_EQ(file.Word(kHeaderLibFlags), 0);
  EXPECT_EQ(file.Word(kHeaderTypeCount), 14);
  EXPECT_EQ(file.Word(kHeaderHelpFile), -1);
  EXPECT_EQ(file.Word(kHeaderCustomData), -1);
  EXPECT_EQ(file.Word(kHeaderImportCount), 1);
  EXPECT_EQ(file.Word(kHeaderDispatchRef) & 3, 1) << "IDispatch is an imported type";
  for (std::size_t i = 0; i < 14; ++i) {
    // Word i is the offset of type i's 100-byte record within the type info segment, so type 3 has
    // 300. The other tests step through the records by the same 100 bytes.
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
  // The directory's order need not be the order in the file, so the segments are sorted by offset
  // before one pass checks that they adjoin.
  std::sort(present.begin(), present.end(),
            [](const auto& a, const auto& b) { return a.offset < b.offset; });
  // From here on, end is the first byte not yet accounted for. A segment at 1000 of length 200
  // requires the next at 1200; 1196 would overlap and 1204 leave a gap.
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
    // Member data is addressed from the start of the file, not from a segment, so it can be
    // compared with end directly.
    const std::size_t at = static_cast<std::size_t>(file.Word(types + 100 * i + kTypeMemberData));
    EXPECT_EQ(at, end) << "member data of type " << i;
    // Two counts share this word, one in each half. A type with neither has no block, yet its
    // offset must still equal end, which then stays put for the next type.
    const std::int32_t elements = file.Word(types + 100 * i + kTypeElementCount);
    if (elements != 0) {
      const auto members = static_cast<std::size_t>((elements & 0xFFFF) + (elements >> 16));
      // A block is a length word, that many bytes of records, then 12 bytes per member. An element
      // word of 0x00020003 means 5 members; with 200 bytes of records the block takes 4 + 200 + 60
      // = 264 bytes.
      end = at + 4 + static_cast<std::size_t>(file.Word(at)) + 12 * members;
    }
  }
  EXPECT_EQ(end, file.size()) << "bytes after the last member data";
}

// The size in memory of one type description's instances, as the loader reports it.
unsigned InstanceSize(std::size_t index, const expected::Platform& platform) {
  switch (expected::kTypes[index].kind) {
    case expected::kEnum: return 4;
    case expected::kRecord:
      for (const expected::Record& record : expected::kRecords) {
        if (record.index == static_cast<int>(index)) return record.size.On(platform);
      }
      // A record type missing from the expected records gets 0, so that the omission shows up as a
      // size mismatch.
      return 0;
    default: return platform.pointer_size;
  }
}

TEST_P(OnEachPlatform, TypeDescriptionsAreStoredAsTheLoaderExpects) {
  const FileView file(BuildTypeLibrary(Target()));
  using namespace msft;
  const std::size_t types = static_cast<std::size_t>(file.Segment(kTypeInfoSegment).offset);
  const std::size_t names = static_cast<std::size_t>(file.Segment(kNameSegment).offset);
  ASSERT_EQ(file.Word(kHeaderTypeCount), static_cast<std::int32_t>(std::size(expected::kTypes)));
  for (std::size_t i = 0; i < std::size(expected::kTypes); ++i) {
    const expected::Type& type = expected::kTypes[i];
    const std::size_t at = types + 100 * i;
    // Unsigned, so the shifts bring in zeros. The kind is in bits 0 to 3, the alignment in bits 11
    // to 15 and the type's index from bit 16: 0x00034001 is kind 1, alignment 8, index 3.
    const auto kind_word = static_cast<std::uint32_t>(file.Word(at + kTypeKindWord));
    EXPECT_EQ(kind_word & 0xF, static_cast<std::uint32_t>(type.kind)) << type.name;
    EXPECT_EQ(kind_word >> 16, i) << type.name;
    EXPECT_EQ(file.Word(at + kTypeFlags), static_cast<std::int32_t>(type.flags)) << type.name;
    EXPECT_EQ(file.Word(at + kTypeInstanceSize),
              static_cast<std::int32_t>(InstanceSize(i, Expected())))
        << type.name;
    EXPECT_EQ(file.Word(at + kTypeVersion), 1) << type.name << ": version 1.0";
    if (type.kind == expected::kRecord) {
      EXPECT_EQ(kind_word >> 11 & 0x1F, Expected().record_alignment) << type.name << ": alignment";
    }
    const std::size_t name = names + static_cast<std::size_t>(file.Word(at + kTypeName));
    // Byte 8 of a name entry holds the text's length, and the text follows the intro; the reads
    // rely on no terminator.
    EXPECT_EQ(file.Text(name + kNameIntroSize, file.Byte(name + 8)), type.name);
    // The link runs both ways: the type record gives the name's offset in the name segment, and
    // the entry's first word gives the type record's offset in its own segment.
    EXPECT_EQ(file.Word(name), static_cast<std::int32_t>(100 * i)) << type.name;
  }
  for (const expected::Interface& iface : expected::kInterfaces) {
    const auto i = static_cast<std::size_t>(iface.index);
    const char* name = expected::kTypes[i].name;
    EXPECT_EQ(file.Half(types + 100 * i + kTypeVtableSize),
              expected::kVirtualTableSlots * Expected().pointer_size)
        << name;
    EXPECT_EQ(file.Half(types + 100 * i + kTypeImplTypeCount), 1) << name;
    // Compared with the header's reference, not a constant, so the base type and the header must
    // name the same import.
    EXPECT_EQ(file.Word(types + 100 * i + kTypeDataType1), file.Word(kHeaderDispatchRef))
        << name << " derives from IDispatch";
  }
}

// Each function record gives its virtual-table offset and the bytes a loader
// needs to rebuild it, both in the platform's sizes.
TEST_P(OnEachPlatform, FunctionRecordsUseThePlatformsSizes) {
  const FileView file(BuildTypeLibrary(Target()));
  using namespace msft;
  const std::size_t types = static_cast<std::size_t>(file.Segment(kTypeInfoSegment).offset);
  const int* sizes = Expected().description_sizes;  // FUNCDESC, ELEMDESC, TYPEDESC, ...
  for (const expected::Interface& iface : expected::kInterfaces) {
    const auto info = types + 100 * static_cast<std::size_t>(iface.index);
    // Skips the length word that opens the member data, leaving the first function record.
    std::size_t record = static_cast<std::size_t>(file.Word(info + kTypeMemberData)) + 4;
    for (const expected::Member& member : expected::kMembers) {
      const std::string where = std::string(expected::kTypes[iface.index].name) + "." + member.name;
      // A result counts as a parameter too, so a member with both a parameter and a result has 2.
      const int parameters = (member.parameter != nullptr) + (member.result != nullptr);
      // The offset is in bytes: slot 7 is at 28 with 4-byte pointers and at 56 with 8-byte ones.
      EXPECT_EQ(file.Half(record + 12), member.slot * Expected().pointer_size) << where;
      // The result's pointer adds one type description.
      EXPECT_EQ(file.Half(record + 14),
                sizes[0] + parameters * sizes[1] + (member.result != nullptr ? sizes[2] : 0))
          << where;
      EXPECT_EQ(file.Half(record + 20), parameters) << where;
      // A record starts with its own length in bytes, which leads to the next one. The expected
      // members must therefore be listed in the order in which the records are stored.
      record += file.Half(record);
    }
  }
}

// Two independent walks are compared: the first steps through the name segment entry by entry, the
// second follows the chains from each hash bucket and counts how often it meets each entry.
TEST_P(OnEachPlatform, EveryNameIsChainedIntoItsHashBucketOnce) {
  const FileView file(BuildTypeLibrary(Target()));
  using namespace msft;
  const auto names = file.Segment(kNameSegment);
  const auto hash = file.Segment(kNameHashSegment);
  std::vector<std::size_t> entries;
  std::int32_t chars = 0;
  for (std::size_t at = 0; at < static_cast<std::size_t>(names.length);) {
    entries.push_back(at);
    const std::size_t length = file.Byte(static_cast<std::size_t>(names.offset) + at + 8);
    chars += static_cast<std::int32_t>(length);
    // Entries are padded to a multiple of 4, so one of 17 bytes takes 20. The padding is not part
    // of the stored length or of the character count.
    at += (kNameIntroSize + length + 3) / 4 * 4;
  }
  EXPECT_EQ(static_cast<std::int32_t>(entries.size()), file.Word(kHeaderNameCount));
  EXPECT_EQ(chars, file.Word(kHeaderNameChars));

  std::vector<int> seen(entries.size(), 0);
  for (std::size_t bucket = 0; bucket < kNameHashSize / 4; ++bucket) {
    std::int32_t at = file.Word(static_cast<std::size_t>(hash.offset) + 4 * bucket);
    // The step limit ends the walk if a chain loops. It allows one step more than there are names,
    // so a loop must visit some entry twice and the counts below report it.
    for (int steps = 0; at != -1 && steps <= static_cast<int>(entries.size()); ++steps) {
      const auto found = std::find(entries.begin(), entries.end(), static_cast<std::size_t>(at));
      // Fatal, because the position found is used as an index into seen, and a link into the
      // middle of an entry would make the reads below meaningless.
      ASSERT_NE(found, entries.end()) << "bucket " << bucket << " points at " << at;
      const std::size_t entry = static_cast<std::size_t>(names.offset + at);
      const std::string name = file.Text(entry + kNameIntroSize, file.Byte(entry + 8));
      EXPECT_EQ(file.Half(entry + 10), TypeLibraryNameHash(name)) << name;
      // The bucket is the remainder of the stored hash: with 128 buckets, 0x6781 belongs in bucket
      // 1.
      EXPECT_EQ(file.Half(entry + 10) % (kNameHashSize / 4), bucket) << name;
      ++seen[static_cast<std::size_t>(found - entries.begin())];
      // The word at 4 links to the next entry of the same bucket, again relative to the name
      // segment; -1 ends the chain.
      at = file.Word(entry + 4);
    }
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // A count of 0 is a name that no lookup by hash could reach; more than 1 is a name chained
    // twice or a loop.
    EXPECT_EQ(seen[i], 1) << "name at byte " << entries[i] << " of the name segment";
  }
}

// No time stamp, no tool version: the bytes depend on the descriptors alone,
// so the build's file (written by the build machine's generator) equals what
// this program computes.
TEST_P(OnEachPlatform, OutputDependsOnTheDescriptorsAlone) {
  const std::vector<std::uint8_t> bytes = BuildTypeLibrary(Target());
  // A second build in the same process would differ if state were carried over from the first.
  EXPECT_EQ(BuildTypeLibrary(Target()), bytes);
  const std::string path = std::string(VEMRA_GENERATED_DIR) + "/" + Target().name + "/Vemra.tlb";
  // Binary mode matters on Windows, where text mode would alter line-end bytes and make equal
  // files compare as different.
  std::ifstream generated(path, std::ios::binary);
  ASSERT_TRUE(generated) << path;
  // The empty braces make the end-of-stream iterator. The stream-buffer iterator reads raw
  // characters, so bytes that look like white space are kept.
  const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(generated)), {});
  EXPECT_EQ(file, bytes) << path;
}

}  // namespace
}  // namespace vemra::component
