#pragma once

#include <cstdint>

#include "component/target_platform.hpp"

// Layout facts of the "MSFT" type-library file, the format that LoadTypeLib
// reads: a fixed header, one 32-bit offset per type description, a directory
// of 15 segments, the segments, then each type description's member data.
// All numbers are little-endian.
namespace vemra::component::msft {

inline constexpr std::uint32_t kMagic = 0x5446534D;  // "MSFT"
inline constexpr std::uint32_t kFormatVersion = 0x00010002;
inline constexpr std::uint32_t kHeaderSize = 0x54;

// Header fields, as byte offsets.
enum HeaderField : std::uint32_t {
  kHeaderMagic = 0x00,
  kHeaderFormatVersion = 0x04,
  kHeaderLibGuid = 0x08,
  kHeaderLcid = 0x0C,
  kHeaderLcid2 = 0x10,
  kHeaderVarFlags = 0x14,  // low nibble: SYSKIND
  kHeaderVersion = 0x18,   // major | minor << 16
  kHeaderLibFlags = 0x1C,
  kHeaderTypeCount = 0x20,
  kHeaderHelpString = 0x24,
  kHeaderHelpStringContext = 0x28,
  kHeaderHelpContext = 0x2C,
  kHeaderNameCount = 0x30,
  kHeaderNameChars = 0x34,
  kHeaderLibName = 0x38,
  kHeaderHelpFile = 0x3C,
  kHeaderCustomData = 0x40,
  kHeaderGuidHashSize = 0x44,
  kHeaderNameHashSize = 0x48,
  kHeaderDispatchRef = 0x4C,
  kHeaderImportCount = 0x50,
};

// The segment directory, in directory order; every entry is 16 bytes:
// file offset (-1 when empty), length, -1, 0x0F.
enum Segment : std::uint32_t {
  kTypeInfoSegment,
  kImportInfoSegment,
  kImportFileSegment,
  kReferenceSegment,
  kGuidHashSegment,
  kGuidSegment,
  kNameHashSegment,
  kNameSegment,
  kStringSegment,
  kTypeDescSegment,
  kArrayDescSegment,
  kCustomDataSegment,
  kCustomDataGuidSegment,
  kUnknownSegment1,
  kUnknownSegment2,
  kSegmentCount,
};
inline constexpr std::uint32_t kSegmentEntrySize = 16;
inline constexpr std::uint32_t kSegmentMarker = 0x0F;

inline constexpr std::uint32_t kTypeInfoSize = 100;  // 25 words per type description
inline constexpr std::uint32_t kGuidEntrySize = 24;  // GUID, hreftype, next in hash chain
inline constexpr std::uint32_t kGuidHashSize = 0x80;
inline constexpr std::uint32_t kNameHashSize = 0x200;
inline constexpr std::uint32_t kNameIntroSize = 12;  // hreftype, next in chain, length/flags/hash

// Type-description words, as byte offsets into its 100 bytes.
enum TypeInfoField : std::uint32_t {
  kTypeKindWord = 0x00,  // TYPEKIND in bits 0-3, marks, alignment in bits 11-15, index << 16
  kTypeMemberData = 0x04,
  kTypeElementCount = 0x18,  // functions | variables << 16
  kTypeGuid = 0x2C,
  kTypeFlags = 0x30,
  kTypeName = 0x34,
  kTypeVersion = 0x38,
  kTypeDocString = 0x3C,
  kTypeImplTypeCount = 0x4C,  // 16 bits
  kTypeVtableSize = 0x4E,     // 16 bits
  kTypeInstanceSize = 0x50,
  kTypeDataType1 = 0x54,
  kTypeDataType2 = 0x58,
};

// Sizes of the platform's in-memory descriptions of members (FUNCDESC,
// ELEMDESC, TYPEDESC, VARDESC, VARIANT, ARRAYDESC) on a target. Each member
// record announces how many bytes a loader needs to rebuild it from them.
struct DescriptionSizes {
  std::int32_t funcdesc;
  std::int32_t elemdesc;
  std::int32_t typedesc;
  std::int32_t vardesc;
  std::int32_t variant;
  std::int32_t arraydesc;
};
constexpr DescriptionSizes DescriptionSizesOn(const TargetPlatform& target) {
  if (target.pointer_size == 8) {
    return {.funcdesc = 88,
            .elemdesc = 32,
            .typedesc = 16,
            .vardesc = 64,
            .variant = 24,
            .arraydesc = 32};
  }
  return {
      .funcdesc = 52, .elemdesc = 16, .typedesc = 8, .vardesc = 36, .variant = 16, .arraydesc = 20};
}

}  // namespace vemra::component::msft
