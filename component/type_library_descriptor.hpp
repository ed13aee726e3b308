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
  std::uint16_t flags = 0;  // LIBFLAG_*
  const char* help_string = nullptr;
  const char* help_file = nullptr;  // null: none
  std::uint32_t help_context = 0;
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
  const char* parameter = nullptr;  // the one named BSTR in-parameter, or null
  std::uint8_t vtable_slot;
};

// The members of both dual interfaces, in virtual-table order (slots 7 to 12).
inline constexpr std::array<MemberDescriptor, 6> kTranslatorMembers = {{
    {.name = "TempFile",
     .dispid = 0x68030003,
     .invoke = InvokeKind::kPropertyGet,
     .result = ResultType::kBstr,
     .vtable_slot = 7},
    {.name = "IsTempAlive",
     .dispid = 0x68030002,
     .invoke = InvokeKind::kPropertyGet,
     .result = ResultType::kBool,
     .vtable_slot = 8},
    {.name = "Error",
     .dispid = 0x68030001,
     .invoke = InvokeKind::kPropertyGet,
     .result = ResultType::kOutcome,
     .vtable_slot = 9},
    {.name = "ErrorDescription",
     .dispid = 0x68030000,
     .invoke = InvokeKind::kPropertyGet,
     .result = ResultType::kBstr,
     .vtable_slot = 10},
    {.name = "Translate",
     .dispid = 0x60030005,
     .invoke = InvokeKind::kMethod,
     .result = ResultType::kBool,
     .parameter = "filename",
     .vtable_slot = 11},
    {.name = "KillTemp",
     .dispid = 0x60030006,
     .invoke = InvokeKind::kMethod,
     .result = ResultType::kNone,
     .vtable_slot = 12},
}};

// Enumeration constants are INT with member IDs counting from here, and so
// are record fields.
inline constexpr std::int32_t kFirstVariableMemberId = 0x40000000;

struct TypeDescriptor {
  const char* name;
  TypeKind kind;
  Guid guid;
  std::uint16_t flags = 0;
  // By kind:
  const TypeDescriptor* related = nullptr;  // coclass: its default interface; interface: the
                                            // enumeration of its Error
  std::int32_t enum_first = 0;  // enumeration: the value of NoError, members in order after it
  const RecordLayout* record = nullptr;  // record: its fields, in declaration order
};

extern const LibraryDescriptor kLibrary;

// The 14 type descriptions in their fixed order; type version 1.0 for all.
extern const std::array<const TypeDescriptor*, 14> kTypes;
inline constexpr std::uint16_t kTypeMajor = 1;
inline constexpr std::uint16_t kTypeMinor = 0;

// Index in kTypes of `type`, or of the record type described by `layout`;
// -1 if none.
int TypeIndexOf(const TypeDescriptor& type);
int TypeIndexOf(const RecordLayout& layout);

}  // namespace vemra::component
