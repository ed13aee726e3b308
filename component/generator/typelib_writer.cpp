/*
 * Turns the component's type descriptors into the bytes of a type library for one target platform.
 * Builder walks kTypes once, appending names, GUIDs, strings and type descriptions to per-segment
 * buffers; records link to one another by byte offsets into those buffers. File positions depend
 * on the final sizes, so Build assigns them after that walk, then writes header, directory,
 * segments and member data in the order it laid them out. A type's own offset comes from its index
 * in kTypes, so a type may refer to one that is added later. Problems that the helpers detect end
 * in a TypeLibraryError before a byte reaches the output stream.
 */
#include "component/generator/typelib_writer.hpp"

#include <array>
#include <cstddef>
#include <map>
#include <string>

#include "component/generator/msft_format.hpp"
#include "component/identifiers.hpp"
#include "component/record_packing.hpp"
#include "component/type_library_descriptor.hpp"
#include "translator/outcome.hpp"

namespace vemra::component {
namespace {

using namespace msft;

// Variant types, type kinds and flags, as the platform numbers them.
enum VarType : std::uint32_t {
  kVtI2 = 2,
  kVtI4 = 3,
  kVtR4 = 4,
  kVtDate = 7,
  kVtBstr = 8,
  kVtBool = 11,
  kVtInt = 22,
  kVtHresult = 25,
  kVtPtr = 26,
  kVtSafeArray = 27,
  kVtCArray = 28,
  kVtUserDefined = 29,
};
constexpr std::uint32_t kVtArray = 0x2000;
constexpr std::uint32_t kVtByRef = 0x4000;
// Drops the marker bit that Builtin puts at the top of the upper half: 0x8008 becomes 8, to which
// Pointer can add its own mark.
constexpr std::uint32_t kVtTypeMask = 0x0FFF;

enum TypeKindCode : std::uint32_t {
  kTkindEnum = 0,
  kTkindRecord = 1,
  kTkindInterface = 3,
  kTkindDispatch = 4,
  kTkindCoClass = 5,
};
constexpr std::uint32_t kFuncPureVirtual = 1;
constexpr std::uint32_t kInvokeFunc = 1;
constexpr std::uint32_t kInvokePropertyGet = 2;
constexpr std::uint32_t kCallStdCall = 4;
constexpr std::int32_t kParamIn = 0x01;
constexpr std::int32_t kParamOutRetval = 0x02 | 0x08;
constexpr std::uint32_t kVarPerInstance = 0;
constexpr std::uint32_t kVarConst = 2;
constexpr std::int32_t kImplTypeDefault = 0x01;

// Marks in the type-kind word: every description carries 0x20, a dual
// interface also 0x10 (it is stored once, as a dispatch interface with the
// virtual-table functions).
constexpr std::uint32_t kTypeKindMark = 0x20;
constexpr std::uint32_t kDualMark = 0x10;
// Bits 11-15 of the type-kind word are the alignment that the loader reports
// (cbAlignment). Bits 6-10 repeat it for records and enumerations and hold 8
// for interfaces and classes, as the platform's own compilers write them;
// those compilers also give classes an alignment of 4 on either platform.
constexpr std::uint32_t AlignmentBits(std::uint32_t alignment, std::uint32_t second) {
  // Both arguments must stay below 32: a larger second one would run into the first, and a larger
  // first one into the type index that Build keeps from bit 16 up. With 8-byte pointers an
  // interface gets 8 << 11 | 8 << 6 = 0x4200.
  return alignment << 11 | second << 6;
}
constexpr std::uint32_t kInterfaceSecondAlignment = 8;
constexpr std::uint32_t kClassAlignment = 4;

// Function records: bit 14 of the kind word says that one parameter is the retval.
constexpr std::uint32_t kHasRetvalBit = 0x4000;

// Name flags (second byte of the length word).
constexpr std::uint8_t kNameOfType = 0x38;
// Holds only while a single variable uses the name: ClaimName sets it on the first claim and
// clears it on the next one.
constexpr std::uint8_t kNameOfOneVariable = 0x10;
constexpr std::uint8_t kNameOfConstant = 0x20;

constexpr std::uint8_t kPadding = 0x57;

// The file's own type-description entries: two words each.
constexpr std::int32_t kTypeDescEntrySize = 8;
// IUnknown's three and IDispatch's four functions precede the members of a
// dual interface in its virtual table.
constexpr int kInheritedFunctions = 7;
constexpr int kInheritedInterfaces = 2;

constexpr std::int32_t kFunctionRecordSize = 24;
constexpr std::int32_t kParameterSize = 12;
constexpr std::int32_t kVariableRecordSize = 20;

// A constant whose value fits in 26 bits is stored in the record itself.
constexpr std::int32_t kMaxInlineConstant = 0x03FFFFFF;

// Keeps the 32 bits as they are, so a value with the top bit set turns negative. Pointer depends
// on that sign to tell a built-in type from an offset.
std::int32_t Word(std::uint32_t value) { return static_cast<std::int32_t>(value); }
std::int32_t Count(std::size_t value) { return static_cast<std::int32_t>(value); }

// A growing byte image in which numbers are stored low byte first, whatever the host's byte order.
// Nothing is ever removed, so an offset taken from Size() before an append stays valid and can
// serve as a link. A reference from At() does not: a later append may move the storage.
class Buffer {
 public:
  std::int32_t Size() const { return Count(bytes_.size()); }
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

  void U8(std::uint8_t value) { bytes_.push_back(value); }
  void U16(std::uint16_t value) {
    U8(static_cast<std::uint8_t>(value));
    U8(static_cast<std::uint8_t>(value >> 8));
  }
  void I32(std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) U8(static_cast<std::uint8_t>(bits >> shift));
  }
  void Text(std::string_view text) { bytes_.insert(bytes_.end(), text.begin(), text.end()); }
  // The other buffer must not be this one, since a vector cannot insert a range of its own
  // elements into itself.
  void Append(const Buffer& other) {
    bytes_.insert(bytes_.end(), other.bytes_.begin(), other.bytes_.end());
  }
  // Pads relative to the buffer's start, which is enough because the segments are whole words long
  // and so stay aligned when they are placed one after another. Five bytes get three bytes of
  // filler.
  void PadToWord() {
    while (bytes_.size() % 4 != 0) U8(kPadding);
  }
  // Produces the 16-byte memory layout of a GUID: the first three fields low byte first, the last
  // eight bytes in their given order.
  void GuidBytes(const Guid& guid) {
    I32(Word(guid.data1));
    U16(guid.data2);
    U16(guid.data3);
    for (std::uint8_t byte : guid.data4) U8(byte);
  }

  // The inverse of I32. The four bytes from `at` must already exist, as the index is not checked.
  std::int32_t ReadI32(std::int32_t at) const {
    std::uint32_t bits = 0;
    for (int i = 3; i >= 0; --i) bits = bits << 8 | bytes_[static_cast<std::size_t>(at + i)];
    return Word(bits);
  }
  // Overwrites in place and never grows the buffer, so references from At() survive it; ClaimName
  // holds one across this call.
  void PatchI32(std::int32_t at, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) {
      bytes_[static_cast<std::size_t>(at + i)] = static_cast<std::uint8_t>(bits >> (8 * i));
    }
  }
  std::uint8_t& At(std::int32_t at) { return bytes_[static_cast<std::size_t>(at)]; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// The type description's reserved words, which no loader reads, hold what
// the platform's own type-library writer (CreateTypeLib2) always stores in
// them, whatever the members.
constexpr std::int32_t kReservedAfterMemberData[] = {0, 0, 3, 0};
constexpr std::int32_t kReservedAfterElements[] = {0, 0, 0, 0};
constexpr std::int32_t kReservedAtEnd[] = {0, -1};

// One type description's fixed part, in file order.
struct TypeInfoRecord {
  std::uint32_t type_kind = 0;
  std::int32_t member_data = 0;
  std::int32_t elements = 0;  // functions | variables << 16
  // In this and the other offset fields, -1 means that there is nothing to point to, because 0 is
  // a valid offset.
  std::int32_t guid = -1;
  std::int32_t flags = 0;
  std::int32_t name = -1;
  std::int32_t version = 0;
  std::int16_t impl_types = 0;
  // In bytes, not slots, and including the inherited functions: with 8-byte pointers it starts at
  // 56 and grows by 8 for each member.
  std::int16_t vtable_size = 0;
  std::int32_t instance_size = 0;
  // Its meaning follows the kind: for an interface the reference to the imported IDispatch, for a
  // class an offset into the reference segment. Enumerations and records leave it at -1.
  std::int32_t datatype1 = -1;
  std::int32_t datatype2 = 0;

  // Writes 25 words, 100 bytes. That total has to equal kTypeInfoSize, because TypeInfoOffset and
  // the layout in Build step by the constant and not by what is written here.
  void WriteTo(Buffer& out) const {
    out.I32(Word(type_kind));
    out.I32(member_data);
    for (std::int32_t word : kReservedAfterMemberData) out.I32(word);
    out.I32(elements);
    for (std::int32_t word : kReservedAfterElements) out.I32(word);
    out.I32(guid);
    out.I32(flags);
    out.I32(name);
    out.I32(version);
    out.I32(-1);  // no help string
    out.I32(0);   // help string context
    out.I32(0);   // help context
    out.I32(-1);  // no custom data
    out.U16(static_cast<std::uint16_t>(impl_types));
    out.U16(static_cast<std::uint16_t>(vtable_size));
    out.I32(instance_size);
    out.I32(datatype1);
    out.I32(datatype2);
    for (std::int32_t word : kReservedAtEnd) out.I32(word);
  }
};

// The member records of one type description and the three tables after
// them: member ids, name offsets and record offsets (functions first).
struct MemberData {
  // Functions and variables are collected separately because the file wants the function records
  // first, and the tables follow the same split. The three vectors of a group run in parallel:
  // entry i in each describes the same member.
  Buffer functions;
  Buffer variables;
  std::vector<std::int32_t> function_ids, function_names, function_offsets;
  std::vector<std::int32_t> variable_ids, variable_names, variable_offsets;

  // A class has no members. It then takes no bytes, not even the length word, and its member_data
  // position equals that of the type after it.
  bool Empty() const { return function_ids.empty() && variable_ids.empty(); }
  std::int32_t Size() const {
    // Must mirror WriteTo byte for byte, since Build places the next type's members by it. One
    // function without parameters takes 4 for the length word, 24 for the record and 12 for its
    // three table entries: 40 bytes.
    return Empty() ? 0
                   : 4 + functions.Size() + variables.Size() +
                         3 * 4 * Count(function_ids.size() + variable_ids.size());
  }
  void WriteTo(Buffer& out) const {
    if (Empty()) return;
    // The length covers the records only; the three tables behind them are not counted.
    out.I32(functions.Size() + variables.Size());
    out.Append(functions);
    out.Append(variables);
    for (std::int32_t id : function_ids) out.I32(id);
    for (std::int32_t id : variable_ids) out.I32(id);
    for (std::int32_t name : function_names) out.I32(name);
    for (std::int32_t name : variable_names) out.I32(name);
    for (std::int32_t offset : function_offsets) out.I32(offset);
    // Variable offsets were taken within their own buffer, so the size of the function records in
    // front is added. After 60 bytes of functions the first variable is at 60.
    for (std::int32_t offset : variable_offsets) out.I32(functions.Size() + offset);
  }
};

// A type as a member record stores it, and how many bytes of TYPEDESC and
// ARRAYDESC a loader adds for it.
struct Encoded {
  // Negative for a built-in type held in the word itself, otherwise an offset into the
  // type-description segment.
  std::int32_t type;
  std::int32_t extra;
};

// The top bit marks the word as a type and not an offset. VT_BSTR gives 0x80080008, with the type
// in both halves; VT_INT gives 0x80030016.
std::int32_t Builtin(std::uint32_t vt) {
  // VT_INT is stored with VT_I4 in its upper half.
  const std::uint32_t upper = vt == kVtInt ? kVtI4 : vt;
  return Word(0x80000000u | upper << 16 | vt);
}

// The result doubles as the number by which other records refer to the type, so the order of
// kTypes fixes these references.
std::int32_t TypeInfoOffset(std::size_t index) { return Count(index) * Word(kTypeInfoSize); }

std::string Where(const TypeDescriptor& type, std::string_view member = {}) {
  std::string where = std::string("type library: ") + type.name;
  if (!member.empty()) where += "." + std::string(member);
  return where;
}

class Builder {
 public:
  explicit Builder(const TargetPlatform& target)
      : target_(target), sizes_(DescriptionSizesOn(target)) {}
  // Call it once per Builder: the buffers and counters keep what a run has added, while the hash
  // heads are reset at its start.
  std::vector<std::uint8_t> Build();

 private:
  std::int32_t AddGuid(const Guid& guid, std::int32_t hreftype);
  std::int32_t AddName(std::string_view name);
  std::int32_t AddString(std::string_view text);
  std::int32_t AddTypeDesc(std::uint32_t first, std::int32_t second);
  std::int32_t AddArrayDesc(std::int32_t element, std::uint16_t count);
  void ClaimName(std::int32_t name, std::int32_t type_offset, bool variable, bool constant);

  std::int32_t UserDefined(int type_index, const std::string& where);
  std::int32_t Pointer(std::int32_t target, std::uint32_t vt, std::uint32_t builtin_mark);
  Encoded EncodeElement(ElementType element, const RecordLayout* record, const std::string& where);
  Encoded EncodeField(const PackedField& field, const std::string& where);
  std::int32_t ImportDispatch();

  void AddInterface(std::size_t index, TypeInfoRecord& info, MemberData& members);
  void AddCoClass(std::size_t index, TypeInfoRecord& info);
  void AddEnum(std::size_t index, TypeInfoRecord& info, MemberData& members);
  void AddRecord(std::size_t index, TypeInfoRecord& info, MemberData& members);
  void AddVariableRecord(TypeInfoRecord& info, MemberData& members, std::int32_t id,
                         std::int32_t name, std::int32_t type, std::uint32_t kind,
                         std::int32_t extra, std::int32_t value);

  // Held by reference, so the caller's platform description must outlive the Builder.
  const TargetPlatform& target_;
  const DescriptionSizes sizes_;
  Buffer guids_, names_, strings_, typedescs_, arraydescs_, references_, import_infos_,
      import_files_;
  // The initial zeros are not usable as they stand, since 0 is the offset of a real entry. Build
  // fills both tables with -1, the end of a chain, before the first AddGuid or AddName.
  std::array<std::int32_t, kGuidHashSize / 4> guid_hash_{};
  std::array<std::int32_t, kNameHashSize / 4> name_hash_{};
  // Maps the upper-case form to the spelling first seen and its offset in names_, so that a second
  // spelling can be told from a plain repeat.
  std::map<std::string, std::pair<std::string, std::int32_t>> name_index_;  // by upper case
  std::int32_t name_count_ = 0;
  std::int32_t name_chars_ = 0;
  std::int32_t import_count_ = 0;
  // Stays -1 until the first interface imports IDispatch; the header stores it too.
  std::int32_t dispatch_ref_ = -1;
};

// Returns the offset of the GUID's 24-byte entry: 16 bytes of GUID, the reference at +16 and the
// next entry of the same bucket at +20. A GUID that is already present keeps its first reference,
// and the `hreftype` passed later is ignored.
std::int32_t Builder::AddGuid(const Guid& guid, std::int32_t hreftype) {
  Buffer bytes;
  bytes.GuidBytes(guid);
  std::uint32_t fold = 0;
  // The bucket comes from XOR-ing the GUID's eight 16-bit halves, low byte first: the bytes 12 34
  // (hex) count as 0x3412.
  for (std::int32_t at = 0; at < 16; at += 2) {
    fold ^= static_cast<std::uint32_t>(bytes.Bytes()[static_cast<std::size_t>(at)]) |
            static_cast<std::uint32_t>(bytes.Bytes()[static_cast<std::size_t>(at + 1)]) << 8;
  }
  const std::size_t bucket = fold % guid_hash_.size();
  for (std::int32_t at = guid_hash_[bucket]; at != -1; at = guids_.ReadI32(at + 20)) {
    bool same = true;
    for (std::int32_t i = 0; i < 16 && same; ++i) same = guids_.At(at + i) == bytes.At(i);
    if (same) return at;
  }
  const std::int32_t offset = guids_.Size();
  guids_.Append(bytes);
  guids_.I32(hreftype);
  // The new entry goes to the front of its chain: it links to the old head, and only then does its
  // own offset become the head.
  guids_.I32(guid_hash_[bucket]);
  guid_hash_[bucket] = offset;
  return offset;
}

std::int32_t Builder::AddName(std::string_view name) {
  if (name.empty() || name.size() > 255) {
    throw TypeLibraryError("type library: a name must have 1 to 255 characters: \"" +
                           std::string(name) + "\"");
  }
  std::string key;
  for (char c : name) {
    // Bytes above 0x7F fail one of the two tests whether char is signed or not: as negative values
    // they are below the space, as large ones above '~'. The space itself is refused as well.
    if (c <= ' ' || c > '~') {
      throw TypeLibraryError("type library: name \"" + std::string(name) + "\" is not plain ASCII");
    }
    key += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  // The platform looks names up without regard to case, so one library can
  // spell a name only one way.
  if (const auto found = name_index_.find(key); found != name_index_.end()) {
    // An exact repeat returns the existing entry, so types, members and parameters of the same
    // name share it and the two name counters do not move.
    if (found->second.first != name) {
      throw TypeLibraryError("type library: names \"" + found->second.first + "\" and \"" +
                             std::string(name) + "\" differ only in case");
    }
    return found->second.second;
  }
  const std::uint16_t hash = TypeLibraryNameHash(name);
  const std::size_t bucket = hash % name_hash_.size();
  const std::int32_t offset = names_.Size();
  names_.I32(-1);  // hreftype of the first type that uses the name
  names_.I32(name_hash_[bucket]);
  // The length sits at +8, which is why a name cannot exceed 255 characters, the flags at +9 and
  // the hash at +10. ClaimName and Build address the flags by that fixed position. The text starts
  // at +12, so a five-character name takes 17 bytes, padded to 20.
  names_.U8(static_cast<std::uint8_t>(name.size()));
  names_.U8(0);
  names_.U16(hash);
  names_.Text(name);
  names_.PadToWord();
  name_hash_[bucket] = offset;
  name_index_.emplace(key, std::pair{std::string(name), offset});
  // The header carries both totals. The character count leaves out entry headers and padding.
  ++name_count_;
  name_chars_ += Count(name.size());
  return offset;
}

// Records that a member uses a name. The first claim stores the type's offset in the entry; later
// claims leave that owner alone but clear the one-variable mark, as the name is no longer unique
// to one variable. Parameter names are added without a claim, so an entry used only for a
// parameter keeps -1.
void Builder::ClaimName(std::int32_t name, std::int32_t type_offset, bool variable, bool constant) {
  std::uint8_t& flags = names_.At(name + 9);
  if (names_.ReadI32(name) == -1) {
    names_.PatchI32(name, type_offset);
    if (variable) flags = static_cast<std::uint8_t>(flags | kNameOfOneVariable);
  } else {
    flags = static_cast<std::uint8_t>(flags & ~kNameOfOneVariable);
  }
  if (constant) flags = static_cast<std::uint8_t>(flags | kNameOfConstant);
}

std::int32_t Builder::AddString(std::string_view text) {
  const std::int32_t offset = strings_.Size();
  // The length field has 16 bits, so the text must be shorter than 65536 characters. Unlike names,
  // equal strings are not merged.
  strings_.U16(static_cast<std::uint16_t>(text.size()));
  strings_.Text(text);
  // An entry has a minimum of 8 bytes: a one-character text takes 3 bytes, is padded to 4 here and
  // then filled up to 8.
  strings_.PadToWord();
  while (strings_.Size() - offset < 8) strings_.U8(kPadding);
  return offset;
}

// Equal pairs share one entry, so two equal types also have equal offsets. AddArrayDesc relies on
// this when it compares element types by value.
std::int32_t Builder::AddTypeDesc(std::uint32_t first, std::int32_t second) {
  for (std::int32_t at = 0; at < typedescs_.Size(); at += kTypeDescEntrySize) {
    if (typedescs_.ReadI32(at) == Word(first) && typedescs_.ReadI32(at + 4) == second) return at;
  }
  const std::int32_t offset = typedescs_.Size();
  typedescs_.I32(Word(first));
  typedescs_.I32(second);
  return offset;
}

std::int32_t Builder::AddArrayDesc(std::int32_t element, std::uint16_t count) {
  constexpr std::int32_t kOneDimension = 1 | (1 * 8) << 16;  // dimensions | bytes of bounds << 16
  for (std::int32_t at = 0; at < arraydescs_.Size(); at += 16) {
    // Comparing two words is enough, because the other two are the same in each entry: one
    // dimension and lower bound 0.
    if (arraydescs_.ReadI32(at) == element && arraydescs_.ReadI32(at + 8) == count) return at;
  }
  const std::int32_t offset = arraydescs_.Size();
  arraydescs_.I32(element);
  arraydescs_.I32(kOneDimension);
  arraydescs_.I32(count);
  arraydescs_.I32(0);  // lower bound
  return offset;
}

// The index may come straight from TypeIndexOf; a negative one is refused here with the caller's
// location in the message. The 0x7FFF in the upper half is what Pointer later looks for.
std::int32_t Builder::UserDefined(int type_index, const std::string& where) {
  if (type_index < 0 || static_cast<std::size_t>(type_index) >= kTypes.size()) {
    throw TypeLibraryError(where + ": refers to a type that is not in the library");
  }
  return AddTypeDesc(0x7FFFu << 16 | kVtUserDefined,
                     TypeInfoOffset(static_cast<std::size_t>(type_index)));
}

// VT_PTR or VT_SAFEARRAY of `target`. The upper half of the first word
// repeats a built-in target's type with `builtin_mark`, or says 0x7FFF when
// the target is a user-defined type and 0x7FFE otherwise.
std::int32_t Builder::Pointer(std::int32_t target, std::uint32_t vt, std::uint32_t builtin_mark) {
  std::uint32_t upper;
  // A negative target is a built-in type. For a Boolean result it is 0x800B000B, whose upper half
  // is masked to 0x0B and joined with VT_BYREF to 0x400B, so the first word becomes 0x400B001A. A
  // safe array of strings gets 0x2008001B in the same way.
  if (target < 0) {
    upper = (static_cast<std::uint32_t>(target) >> 16 & kVtTypeMask) | builtin_mark;
  } else {
    upper =
        (static_cast<std::uint32_t>(typedescs_.ReadI32(target)) >> 16) == 0x7FFF ? 0x7FFF : 0x7FFE;
  }
  return AddTypeDesc(upper << 16 | vt, target);
}

Encoded Builder::EncodeElement(ElementType element, const RecordLayout* record,
                               const std::string& where) {
  switch (element) {
    case ElementType::kI2: return {Builtin(kVtI2), 0};
    case ElementType::kI4: return {Builtin(kVtI4), 0};
    case ElementType::kR4: return {Builtin(kVtR4), 0};
    case ElementType::kDate: return {Builtin(kVtDate), 0};
    case ElementType::kBstr: return {Builtin(kVtBstr), 0};
    // A record element needs a non-null `record`, as the pointer is dereferenced here.
    case ElementType::kRecord: return {UserDefined(TypeIndexOf(*record), where), 0};
  }
  // Reached only by a value outside the cases above. A new element type needs a case there, or the
  // whole build stops here.
  throw TypeLibraryError(where + ": unknown element type");
}

Encoded Builder::EncodeField(const PackedField& field, const std::string& where) {
  const Encoded element = EncodeElement(field.element, field.record, where);
  switch (field.shape) {
    case FieldShape::kScalar: return element;
    case FieldShape::kSafeArray:
      return {Pointer(element.type, kVtSafeArray, kVtArray), sizes_.typedesc + element.extra};
    case FieldShape::kFixedArray:
      // The second word is an offset into the array-description segment, not the type-description
      // one. Equal arrays share both entries.
      return {AddTypeDesc(0x7FFEu << 16 | kVtCArray, AddArrayDesc(element.type, field.count)),
              sizes_.arraydesc};
  }
  throw TypeLibraryError(where + ": unknown field shape");
}

// IDispatch comes from stdole2.tlb, found by its LIBID and version.
std::int32_t Builder::ImportDispatch() {
  // The import is written once; further interfaces get the same reference.
  if (dispatch_ref_ != -1) return dispatch_ref_;
  const ImportedLibrary& import = kLibrary.import;
  constexpr std::int32_t kImportedLibrary = 2;  // hreftype mark of an imported library's GUID
  const std::int32_t library_guid = AddGuid(import.libid, kImportedLibrary);
  const std::int32_t file = import_files_.Size();
  const std::string_view file_name = import.file;
  import_files_.I32(library_guid);
  import_files_.I32(Word(import.lcid));
  import_files_.I32(import.major | import.minor << 16);
  // The length is shifted left by two with the low bit set: an 11-character name gives 11 * 4 + 1
  // = 45.
  import_files_.U16(static_cast<std::uint16_t>(file_name.size() << 2 | 1));
  import_files_.Text(file_name);
  import_files_.PadToWord();

  constexpr std::uint32_t kOffsetIsGuid = 0x00010000;
  const std::int32_t info = import_infos_.Size();
  // Entries are 12 bytes long, so the two low bits of the offset are free for the mark. This must
  // be set before the AddGuid call below, which stores it beside the IID. The first import gets
  // the reference 1.
  dispatch_ref_ = info | 1;  // low bits 01: a type of an imported library
  // The low half numbers the imports from 0, so the first word is 0x03010000, and the counter ends
  // up as the total for the header.
  import_infos_.I32(Word(kTkindInterface << 24 | kOffsetIsGuid) | import_count_++);
  import_infos_.I32(file);
  import_infos_.I32(AddGuid(kIDispatchIid, dispatch_ref_));
  return dispatch_ref_;
}

void Builder::AddInterface(std::size_t index, TypeInfoRecord& info, MemberData& members) {
  const TypeDescriptor& type = *kTypes[index];
  const int outcome = type.related != nullptr ? TypeIndexOf(*type.related) : -1;
  // The order of the tests matters: a non-negative index implies that `related` is not null, so
  // its kind can be read.
  if (outcome < 0 || type.related->kind != TypeKind::kEnum) {
    throw TypeLibraryError(Where(type) + ": its outcome type is not an enumeration of the library");
  }
  const std::int32_t self = TypeInfoOffset(index);
  const auto pointer_size = Word(target_.pointer_size);
  info.type_kind |=
      kTkindDispatch | kDualMark | AlignmentBits(target_.pointer_size, kInterfaceSecondAlignment);
  info.instance_size = pointer_size;
  info.impl_types = 1;
  info.datatype1 = ImportDispatch();
  // Gives 0x00070002: inherited functions in the upper half, inherited interfaces in the lower.
  info.datatype2 = kInheritedFunctions << 16 | kInheritedInterfaces;
  info.vtable_size = static_cast<std::int16_t>(kInheritedFunctions * pointer_size);

  for (std::size_t i = 0; i < kTranslatorMembers.size(); ++i) {
    const MemberDescriptor& member = kTranslatorMembers[i];
    const std::string where = Where(type, member.name);
    // The slot must match the member's place in kTranslatorMembers: the third one, i = 2, needs
    // slot 9. The slot sets the function's position in the virtual table while the table's size
    // grows by one per member, so a gap or a swap would make the two disagree.
    if (member.vtable_slot != kInheritedFunctions + static_cast<int>(i)) {
      throw TypeLibraryError(where + ": virtual-table slot " + std::to_string(member.vtable_slot) +
                             " does not follow the slots before it");
    }
    const std::int32_t name = AddName(member.name);
    ClaimName(name, self, false, false);

    struct Parameter {
      std::int32_t type, name, flags;
    };
    std::vector<Parameter> parameters;
    std::int32_t extra = 0;
    if (member.parameter != nullptr) {
      parameters.push_back({Builtin(kVtBstr), AddName(member.parameter), kParamIn});
    }
    std::int32_t result = 0;
    switch (member.result) {
      case ResultType::kNone: break;
      case ResultType::kBstr: result = Builtin(kVtBstr); break;
      case ResultType::kBool: result = Builtin(kVtBool); break;
      case ResultType::kOutcome: result = UserDefined(outcome, where); break;
    }
    if (member.result != ResultType::kNone) {
      // The function itself returns an HRESULT, so its result travels through an unnamed
      // by-reference parameter, which has to come last. The pointed-to type costs the loader one
      // more TYPEDESC.
      parameters.push_back({Pointer(result, kVtPtr, kVtByRef), -1, kParamOutRetval});
      extra += sizes_.typedesc;
    }

    const auto count = Count(parameters.size());
    const std::int32_t size = kFunctionRecordSize + kParameterSize * count;
    const std::int32_t desc_size = sizes_.funcdesc + sizes_.elemdesc * count + extra;
    const std::uint32_t invoke =
        member.invoke == InvokeKind::kPropertyGet ? kInvokePropertyGet : kInvokeFunc;
    // A method with a result has 1 | 1 << 3 | 4 << 8 | 0x4000 = 0x4409 in the lower half, a
    // property getter 0x4411. For the third member the upper half is 2.
    const std::uint32_t kind = kFuncPureVirtual | invoke << 3 | kCallStdCall << 8 |
                               (member.result != ResultType::kNone ? kHasRetvalBit : 0) |
                               static_cast<std::uint32_t>(i) << 16;  // next with this id: itself

    // Taken before the record is appended, so it is the record's start.
    members.function_offsets.push_back(members.functions.Size());
    members.function_ids.push_back(member.dispid);
    members.function_names.push_back(name);
    Buffer& out = members.functions;
    // Record size below, index above: the third member, with one parameter and a result, has 24 +
    // 2 * 12 = 48 bytes and the word 0x00020030.
    out.I32(size | Count(i) << 16);
    out.I32(Builtin(kVtHresult));
    out.I32(0);  // no function flags
    // Two 16-bit halves share this word, so both the byte offset in the virtual table and the
    // loader's description size must fit in theirs. Slot 9 with 8-byte pointers has offset 72.
    out.I32((member.vtable_slot * pointer_size) | desc_size << 16);
    out.I32(Word(kind));
    out.I32(count);  // no optional parameters
    for (const Parameter& parameter : parameters) {
      out.I32(parameter.type);
      out.I32(parameter.name);
      out.I32(parameter.flags);
    }

    info.vtable_size = static_cast<std::int16_t>(info.vtable_size + pointer_size);
    // Functions are counted in the lower half; AddVariableRecord counts variables in the upper
    // one.
    info.elements += 1;
  }
}

void Builder::AddCoClass(std::size_t index, TypeInfoRecord& info) {
  const TypeDescriptor& type = *kTypes[index];
  const int implemented = type.related != nullptr ? TypeIndexOf(*type.related) : -1;
  if (implemented < 0 || type.related->kind != TypeKind::kDualInterface) {
    throw TypeLibraryError(Where(type) +
                           ": its default interface is not an interface of the library");
  }
  info.type_kind |= kTkindCoClass | AlignmentBits(kClassAlignment, kInterfaceSecondAlignment);
  info.instance_size = Word(target_.pointer_size);
  info.impl_types = 1;
  // Links the class to the four-word reference entry appended next, so it must be read before the
  // appends.
  info.datatype1 = references_.Size();
  references_.I32(TypeInfoOffset(static_cast<std::size_t>(implemented)));
  references_.I32(kImplTypeDefault);
  references_.I32(-1);  // no custom data
  references_.I32(-1);  // last implemented interface
}

// Shared by enumeration constants and record fields. `value` is the encoded constant for the
// former and the byte offset within the record for the latter; `extra` is what the loader needs
// beyond a plain VARDESC. The five words written must add up to kVariableRecordSize.
void Builder::AddVariableRecord(TypeInfoRecord& info, MemberData& members, std::int32_t id,
                                std::int32_t name, std::int32_t type, std::uint32_t kind,
                                std::int32_t extra, std::int32_t value) {
  const auto index = Count(members.variable_ids.size());
  members.variable_offsets.push_back(members.variables.Size());
  members.variable_ids.push_back(id);
  members.variable_names.push_back(name);
  Buffer& out = members.variables;
  out.I32(kVariableRecordSize | index << 16);
  out.I32(type);
  out.I32(0);  // no variable flags
  out.I32(Word(kind) | (sizes_.vardesc + extra) << 16);
  out.I32(value);
  info.elements += 1 << 16;
}

void Builder::AddEnum(std::size_t index, TypeInfoRecord& info, MemberData& members) {
  const TypeDescriptor& type = *kTypes[index];
  const std::int32_t self = TypeInfoOffset(index);
  constexpr std::uint32_t kIntSize = 4;
  info.type_kind |= kTkindEnum | AlignmentBits(kIntSize, kIntSize);
  info.instance_size = kIntSize;
  for (std::size_t i = 0; i < kOutcomeMemberNames.size(); ++i) {
    const std::int32_t value = type.enum_first + Count(i);
    // Both bounds protect the word built below: a negative or larger value would overwrite the
    // type bits above bit 25.
    if (value < 0 || value > kMaxInlineConstant) {
      throw TypeLibraryError(Where(type, kOutcomeMemberNames[i]) + ": value " +
                             std::to_string(value) + " does not fit in a constant record");
    }
    const std::int32_t name = AddName(kOutcomeMemberNames[i]);
    ClaimName(name, self, true, true);
    // The top bit says that the value is inline, the type follows from bit 26 and the value fills
    // the rest: 5 becomes 0x8C000005.
    const std::int32_t inline_value = Word(0x80000000u | kVtI4 << 26) | value;
    AddVariableRecord(info, members, kFirstVariableMemberId + Count(i), name, Builtin(kVtInt),
                      kVarConst, sizes_.variant, inline_value);
  }
}

void Builder::AddRecord(std::size_t index, TypeInfoRecord& info, MemberData& members) {
  const TypeDescriptor& type = *kTypes[index];
  if (type.record == nullptr) throw TypeLibraryError(Where(type) + ": has no record layout");
  const std::int32_t self = TypeInfoOffset(index);
  // Offsets, alignment and size are taken from the packer for this target and not worked out
  // again, so the library describes the same layout as other users of PackRecord.
  const PackedRecord packed = PackRecord(*type.record, target_);
  info.type_kind |= kTkindRecord | AlignmentBits(packed.alignment, packed.alignment);
  info.instance_size = Word(packed.size);
  for (std::size_t i = 0; i < packed.fields.size(); ++i) {
    const PackedField& field = packed.fields[i];
    const Encoded encoded = EncodeField(field, Where(type, field.name));
    const std::int32_t name = AddName(field.name);
    ClaimName(name, self, true, false);
    AddVariableRecord(info, members, kFirstVariableMemberId + Count(i), name, encoded.type,
                      kVarPerInstance, encoded.extra, Word(field.offset));
  }
}

std::vector<std::uint8_t> Builder::Build() {
  // Must come before the first AddGuid or AddName, which follow the chains until they meet -1.
  guid_hash_.fill(-1);
  name_hash_.fill(-1);

  constexpr std::int32_t kThisLibrary = -2;  // hreftype mark of the library's own GUID
  const std::int32_t library_guid = AddGuid(kLibrary.libid, kThisLibrary);
  const std::int32_t help_string = kLibrary.help_string ? AddString(kLibrary.help_string) : -1;
  const std::int32_t help_file = kLibrary.help_file ? AddString(kLibrary.help_file) : -1;
  const std::int32_t library_name = AddName(kLibrary.name);

  std::vector<TypeInfoRecord> infos(kTypes.size());
  std::vector<MemberData> members(kTypes.size());
  for (std::size_t i = 0; i < kTypes.size(); ++i) {
    const TypeDescriptor& type = *kTypes[i];
    TypeInfoRecord& info = infos[i];
    const std::int32_t self = TypeInfoOffset(i);
    info.name = AddName(type.name);
    // Set without a look at the old content, unlike in ClaimName: an earlier type may have used
    // the same name for a member or parameter, and the type takes the entry over, flags included.
    names_.PatchI32(info.name, self);
    names_.At(info.name + 9) = kNameOfType;
    // Assigned before the switch because the Add functions only OR their kind and alignment into
    // this word.
    info.type_kind = kTypeKindMark | static_cast<std::uint32_t>(i) << 16;
    info.guid = AddGuid(type.guid, self);
    info.flags = type.flags;
    info.version = kTypeMajor | kTypeMinor << 16;
    switch (type.kind) {
      case TypeKind::kDualInterface: AddInterface(i, info, members[i]); break;
      case TypeKind::kCoClass: AddCoClass(i, info); break;
      case TypeKind::kEnum: AddEnum(i, info, members[i]); break;
      case TypeKind::kRecord: AddRecord(i, info, members[i]); break;
    }
  }

  // Segments in file order; the directory lists them in its own order.
  struct Placed {
    Segment segment;
    const Buffer* data;
  };
  // The heads change with each new entry, so they are turned into bytes only after the walk over
  // the types.
  Buffer guid_hash, name_hash;
  for (std::int32_t head : guid_hash_) guid_hash.I32(head);
  for (std::int32_t head : name_hash_) name_hash.I32(head);
  const std::int32_t typeinfo_size = Count(kTypes.size()) * Word(kTypeInfoSize);
  const Placed order[] = {
      {kTypeInfoSegment, nullptr},
      {kGuidHashSegment, &guid_hash},
      {kGuidSegment, &guids_},
      {kReferenceSegment, &references_},
      {kImportInfoSegment, &import_infos_},
      {kImportFileSegment, &import_files_},
      {kNameHashSegment, &name_hash},
      {kNameSegment, &names_},
      {kStringSegment, &strings_},
      {kTypeDescSegment, &typedescs_},
      {kArrayDescSegment, &arraydescs_},
  };
  std::array<std::pair<std::int32_t, std::int32_t>, kSegmentCount> directory;
  // A segment that stays empty, such as the array descriptions when no field is a fixed array,
  // keeps offset -1 and length 0.
  directory.fill({-1, 0});
  std::int32_t position =
      Word(kHeaderSize) + 4 * Count(kTypes.size()) + Word(kSegmentCount * kSegmentEntrySize);
  for (const Placed& placed : order) {
    const std::int32_t length = placed.data ? placed.data->Size() : typeinfo_size;
    if (length > 0) directory[placed.segment] = {position, length};
    position += length;
  }
  for (std::size_t i = 0; i < kTypes.size(); ++i) {
    // An absolute file position, unlike the offsets within segments. It must be known before the
    // type descriptions are written below, though the member data itself comes last.
    infos[i].member_data = position;
    position += members[i].Size();
  }

  Buffer out;
  // The header is 21 words, 84 bytes, which must agree with kHeaderSize, since the positions above
  // were computed from that constant.
  out.I32(Word(kMagic));
  out.I32(Word(kFormatVersion));
  out.I32(library_guid);
  out.I32(Word(kLibrary.lcid));
  out.I32(Word(kLibrary.lcid));
  out.I32(Word(0x40 | target_.syskind | (kLibrary.help_file ? 0x10u : 0u)));
  out.I32(kLibrary.major | kLibrary.minor << 16);
  out.I32(kLibrary.flags);
  out.I32(Count(kTypes.size()));
  out.I32(help_string);
  out.I32(0);  // help string context
  out.I32(Word(kLibrary.help_context));
  out.I32(name_count_);
  out.I32(name_chars_);
  out.I32(library_name);
  out.I32(help_file);
  out.I32(-1);  // no custom data
  out.I32(Word(kGuidHashSize / 4));
  out.I32(Word(kNameHashSize / 4));
  out.I32(dispatch_ref_);
  out.I32(import_count_);
  for (std::size_t i = 0; i < kTypes.size(); ++i) out.I32(TypeInfoOffset(i));
  // The directory is indexed by segment number, so its order does not depend on the order in which
  // the segments are placed.
  for (const auto& [offset, length] : directory) {
    out.I32(offset);
    out.I32(length);
    out.I32(-1);
    out.I32(Word(kSegmentMarker));
  }
  for (const Placed& placed : order) {
    if (placed.data) {
      out.Append(*placed.data);
    } else {
      for (const TypeInfoRecord& info : infos) info.WriteTo(out);
    }
  }
  for (const MemberData& data : members) data.WriteTo(out);
  // Catches a record, header or table whose written length differs from the size used in the
  // layout; the stored file positions would then point to the wrong bytes.
  if (out.Size() != position) {
    throw TypeLibraryError("type library: laid out " + std::to_string(position) +
                           " bytes but wrote " + std::to_string(out.Size()));
  }
  return out.Bytes();
}

// The platform's hash folds letters to upper case with the table of Western
// locales, which also folds W to V and Y to U and maps '/' to 0.
std::uint32_t HashFold(char c) {
  // Lower case is folded first so that the switch sees only capitals: 'w' becomes 'W' and then
  // 'V'.
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  switch (c) {
    case 'W': return 'V';
    case 'Y': return 'U';
    case '/': return 0;
    default: return static_cast<unsigned char>(c);
  }
}

}  // namespace

// Spellings that differ only in case get the same hash, and so do "way" and "VAU" through the
// folding of W and Y. The arithmetic wraps at 32 bits by design of unsigned types. The remainder
// can reach 65598, so the cast to 16 bits still matters: 65536 becomes 0.
std::uint16_t TypeLibraryNameHash(std::string_view name) {
  std::uint32_t hash = 0x0DEADBEE;
  for (char c : name) hash = 37 * hash + HashFold(c);
  return static_cast<std::uint16_t>(hash % 65599);
}

std::vector<std::uint8_t> BuildTypeLibrary(const TargetPlatform& target) {
  return Builder(target).Build();
}

// The library is complete in memory before the first write, so a TypeLibraryError leaves the
// stream untouched. The stream should be open in binary mode, as newline translation would shift
// the offsets. Write errors are left in the stream's state for the caller to check.
void WriteTypeLibrary(std::ostream& out, const TargetPlatform& target) {
  const std::vector<std::uint8_t> bytes = BuildTypeLibrary(target);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

}  // namespace vemra::component
