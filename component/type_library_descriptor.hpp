#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "component/guid.hpp"
#include "records/record_layout.hpp"

// The content of the Vemra type library as plain data. The type-library
// writer, the server layer, the C++ header for early-bound clients and the
// tests all read these tables.
namespace vemra::component {

struct ImportedLibrary {
  const char* file;
  Guid libid;
  std::uint16_t major;
  std::uint16_t minor;
  std::uint32_t lcid;
};

struct LibraryDescriptor {
  const char* name;
  Guid libid;
  std::uint16_t major;
  std::uint16_t minor;
  std::uint32_t lcid;
  std::uint32_t syskind;  // SYS_WIN32
  std::uint16_t flags;    // LIBFLAG_*
  const char* help_string;
  const char* help_file;  // null: none
  std::uint32_t help_context;
  ImportedLibrary import;
};

enum class TypeKind : std::uint8_t { kDualInterface, kCoClass, kEnum, kRecord };

// Type flags, as the platform numbers them.
inline constexpr std::uint16_t kTypeFlagCanCreate = 0x0002;
inline constexpr std::uint16_t kTypeFlagHidden = 0x0010;
inline constexpr std::uint16_t kTypeFlagDual = 0x0040;
inline constexpr std::uint16_t kTypeFlagNonExtensible = 0x0080;
inline constexpr std::uint16_t kTypeFlagOleAutomation = 0x0100;
inline constexpr std::uint16_t kTypeFlagDispatchable = 0x1000;
inline constexpr std::uint16_t kDualInterfaceFlags =
    kTypeFlagHidden | kTypeFlagDual | kTypeFlagNonExtensible | kTypeFlagOleAutomation |
    kTypeFlagDispatchable;  // 0x11D0

enum class InvokeKind : std::uint8_t { kPropertyGet, kMethod };

// What a member delivers through its out/retval parameter.
enum class ResultType : std::uint8_t {
  kNone,  // KillTemp: no parameter at all
  kBstr,
  kBool,     // VARIANT_BOOL
  kOutcome,  // the interface's outcome enumeration
};

struct MemberDescriptor {
  const char* name;
  std::int32_t dispid;
  InvokeKind invoke;
  ResultType result;
  const char* parameter;  // the one named BSTR in-parameter, or null
  std::uint8_t vtable_slot;
};

// The members of both dual interfaces, in virtual-table order (slots 7 to 12).
inline constexpr std::array<MemberDescriptor, 6> kTranslatorMembers = {{
    {"TempFile", 0x68030003, InvokeKind::kPropertyGet, ResultType::kBstr, nullptr, 7},
    {"IsTempAlive", 0x68030002, InvokeKind::kPropertyGet, ResultType::kBool, nullptr, 8},
    {"Error", 0x68030001, InvokeKind::kPropertyGet, ResultType::kOutcome, nullptr, 9},
    {"ErrorDescription", 0x68030000, InvokeKind::kPropertyGet, ResultType::kBstr, nullptr, 10},
    {"Translate", 0x60030005, InvokeKind::kMethod, ResultType::kBool, "filename", 11},
    {"KillTemp", 0x60030006, InvokeKind::kMethod, ResultType::kNone, nullptr, 12},
}};

// Enumeration constants are INT with member IDs counting from here, and so
// are record fields.
inline constexpr std::int32_t kFirstVariableMemberId = 0x40000000;

struct TypeDescriptor {
  const char* name;
  TypeKind kind;
  Guid guid;
  std::uint16_t flags;
  // By kind:
  std::int8_t related;         // coclass: its default interface; interface: the enum of Error
  std::int32_t enum_first;     // enumeration: the value of NoError, members in order after it
  const RecordLayout* record;  // record: its fields, in declaration order
};

extern const LibraryDescriptor kLibrary;

// The 14 type descriptions in their fixed order; type version 1.0 for all.
extern const std::array<TypeDescriptor, 14> kTypes;
inline constexpr std::uint16_t kTypeMajor = 1;
inline constexpr std::uint16_t kTypeMinor = 0;

// Index in kTypes of the record type described by `layout`; -1 if none.
int TypeIndexOf(const RecordLayout& layout);

}  // namespace vemra::component
