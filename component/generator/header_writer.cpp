#include "component/generator/header_writer.hpp"

#include <cstdio>
#include <string>

#include "component/record_packing.hpp"
#include "component/target_platform.hpp"
#include "component/type_library_descriptor.hpp"
#include "records/layout_tables.hpp"
#include "translator/outcome.hpp"

namespace vemra::component {
namespace {

// A GUID's eleven numbers: as a C initializer, or as the flat list that
// __CRT_UUID_DECL takes.
std::string GuidNumbers(const Guid& g, bool initializer) {
  const char* format = initializer ? "{0x%08X, 0x%04X, 0x%04X, {0x%02X, 0x%02X, 0x%02X, 0x%02X, "
                                     "0x%02X, 0x%02X, 0x%02X, 0x%02X}}"
                                   : "0x%08X, 0x%04X, 0x%04X, 0x%02X, 0x%02X, 0x%02X, 0x%02X, "
                                     "0x%02X, 0x%02X, 0x%02X, 0x%02X";
  char text[128];
  std::snprintf(text, sizeof text, format, static_cast<unsigned>(g.data1), g.data2, g.data3,
                g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6],
                g.data4[7]);
  return text;
}
std::string GuidInitializer(const Guid& g) { return GuidNumbers(g, true); }

std::string PlainType(FieldType type) {
  switch (type) {
    case FieldType::kInt16: return "short";
    case FieldType::kInt32: return "LONG";
    case FieldType::kFloat32: return "float";
    case FieldType::kDate: return "DATE";
  }
  return "";
}

void WriteRecord(std::ostream& out, const TypeDescriptor& type) {
  out << "typedef struct " << type.name << " {\n";
  for (const LayoutEntry& entry : type.record->entries) {
    for (const PlainField& field : entry.plain) {
      out << "  " << PlainType(field.type) << ' ' << field.name << ";\n";
    }
    const char* child = entry.child != nullptr ? entry.child->name : "BSTR";
    switch (entry.kind) {
      case ItemKind::kNone: break;
      case ItemKind::kText: out << "  BSTR " << entry.name << ";\n"; break;
      case ItemKind::kRecord: out << "  " << child << ' ' << entry.name << ";\n"; break;
      case ItemKind::kFixedTexts:
      case ItemKind::kFixedRecords:
        out << "  " << child << ' ' << entry.name << '[' << entry.count << "];\n";
        break;
      case ItemKind::kDynamicTexts:
      case ItemKind::kDynamicRecords:
        out << "  SAFEARRAY* " << entry.name << ";  /* of " << child << " */\n";
        break;
    }
  }
  out << "} " << type.name << ";\n\n";
}

std::string ResultParameter(const MemberDescriptor& member, const TypeDescriptor& outcome) {
  switch (member.result) {
    case ResultType::kNone: return "";
    case ResultType::kBstr: return "BSTR* value";
    case ResultType::kBool: return "VARIANT_BOOL* value";
    case ResultType::kOutcome: return std::string(outcome.name) + "* value";
  }
  return "";
}

std::string MethodName(const MemberDescriptor& member) {
  return (member.invoke == InvokeKind::kPropertyGet ? "get_" : "") + std::string(member.name);
}

std::string Parameters(const MemberDescriptor& member, const TypeDescriptor& outcome) {
  std::string list = member.parameter != nullptr ? std::string("BSTR ") + member.parameter : "";
  const std::string result = ResultParameter(member, outcome);
  if (!list.empty() && !result.empty()) list += ", ";
  return list + result;
}

void WriteInterface(std::ostream& out, const TypeDescriptor& type) {
  const TypeDescriptor& outcome = *type.related;
  out << "#ifdef __cplusplus\n"
      << "struct " << type.name << " : public IDispatch {\n";
  for (const MemberDescriptor& member : kTranslatorMembers) {
    out << "  virtual HRESULT STDMETHODCALLTYPE " << MethodName(member) << '('
        << Parameters(member, outcome) << ") = 0;  /* slot " << int{member.vtable_slot}
        << ", DISPID 0x" << std::hex << static_cast<unsigned>(member.dispid) << std::dec << " */\n";
  }
  out << "};\n"
      << "#ifdef __CRT_UUID_DECL\n"
      << "__CRT_UUID_DECL(" << type.name << ", " << GuidNumbers(type.guid, false) << ")\n"
      << "#endif\n#else\n";

  // C: the virtual table spelled out, with the object pointer first.
  out << "typedef struct " << type.name << ' ' << type.name << ";\n"
      << "typedef struct " << type.name << "Vtbl {\n"
      << "  HRESULT(STDMETHODCALLTYPE* QueryInterface)(" << type.name
      << "* This, REFIID riid, void** object);\n"
      << "  ULONG(STDMETHODCALLTYPE* AddRef)(" << type.name << "* This);\n"
      << "  ULONG(STDMETHODCALLTYPE* Release)(" << type.name << "* This);\n"
      << "  HRESULT(STDMETHODCALLTYPE* GetTypeInfoCount)(" << type.name << "* This, UINT* count);\n"
      << "  HRESULT(STDMETHODCALLTYPE* GetTypeInfo)(" << type.name
      << "* This, UINT index, LCID lcid, ITypeInfo** info);\n"
      << "  HRESULT(STDMETHODCALLTYPE* GetIDsOfNames)(" << type.name
      << "* This, REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids);\n"
      << "  HRESULT(STDMETHODCALLTYPE* Invoke)(" << type.name
      << "* This, DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, "
         "VARIANT* result, EXCEPINFO* exception, UINT* argument_error);\n";
  for (const MemberDescriptor& member : kTranslatorMembers) {
    const std::string parameters = Parameters(member, outcome);
    out << "  HRESULT(STDMETHODCALLTYPE* " << MethodName(member) << ")(" << type.name << "* This"
        << (parameters.empty() ? "" : ", ") << parameters << ");\n";
  }
  out << "} " << type.name << "Vtbl;\n"
      << "struct " << type.name << " {\n  const " << type.name << "Vtbl* lpVtbl;\n};\n"
      << "#endif\n\n";
}

void WriteEnum(std::ostream& out, const TypeDescriptor& type) {
  // C puts enumeration constants in one scope, and both enumerations share
  // their member names: C gets them prefixed, C++ scoped.
  out << "#ifdef __cplusplus\nenum class " << type.name << " : LONG {\n";
  for (std::size_t i = 0; i < kOutcomeMemberNames.size(); ++i) {
    out << "  " << kOutcomeMemberNames[i] << " = " << type.enum_first + static_cast<int>(i)
        << ",\n";
  }
  out << "};\n#else\ntypedef enum " << type.name << " {\n";
  for (std::size_t i = 0; i < kOutcomeMemberNames.size(); ++i) {
    out << "  " << type.name << '_' << kOutcomeMemberNames[i] << " = "
        << type.enum_first + static_cast<int>(i) << ",\n";
  }
  out << "} " << type.name << ";\n#endif\n\n";
}

// A compiler that lays a record out otherwise than the type library says
// stops here, in C and in C++: an array of negative size.
void WriteRecordSizeChecks(std::ostream& out) {
  for (const TargetPlatform* target : {&kWin64, &kWin32}) {
    out << (target == &kWin64 ? "#ifdef _WIN64\n" : "#else\n");
    for (const TypeDescriptor* type : kTypes) {
      if (type->kind != TypeKind::kRecord) continue;
      out << "typedef char Vemra_size_of_" << type->name << "_on_" << target->name << "[sizeof("
          << type->name << ") == " << PackRecord(*type->record, *target).size << " ? 1 : -1];\n";
    }
  }
  out << "#endif\n\n";
}

}  // namespace

void WriteClientHeader(std::ostream& out) {
  out << "/* " << kLibrary.name << " (" << kLibrary.help_string << "), version " << kLibrary.major
      << '.' << kLibrary.minor
      << ": declarations for early-bound clients.\n"
         "   Generated from the component's descriptors; do not edit. */\n"
         "#pragma once\n\n#include <windows.h>\n#include <oaidl.h>\n\n"
         "#ifdef __cplusplus\nextern \"C\" {\n#endif\n";
  out << "static const GUID LIBID_" << kLibrary.name << " = " << GuidInitializer(kLibrary.libid)
      << ";\n";
  for (const TypeDescriptor* type : kTypes) {
    if (type->kind == TypeKind::kDualInterface) {
      out << "static const IID IID_" << type->name << " = " << GuidInitializer(type->guid) << ";\n";
    } else if (type->kind == TypeKind::kCoClass) {
      out << "static const CLSID CLSID_" << type->name << " = " << GuidInitializer(type->guid)
          << ";\n";
    }
  }
  out << "#ifdef __cplusplus\n}\n#endif\n\n";

  for (const TypeDescriptor* type : kTypes) {
    if (type->kind == TypeKind::kEnum) WriteEnum(out, *type);
  }
  // 64-bit compilers align records naturally, as 64-bit hosts do; 32-bit
  // hosts pack them to 4 bytes.
  out << "#ifndef _WIN64\n#pragma pack(push, " << kWin32.record_packing << ")\n#endif\n";
  for (const TypeDescriptor* type : kTypes) {
    if (type->kind == TypeKind::kRecord) WriteRecord(out, *type);
  }
  out << "#ifndef _WIN64\n#pragma pack(pop)\n#endif\n\n";
  WriteRecordSizeChecks(out);
  for (const TypeDescriptor* type : kTypes) {
    if (type->kind == TypeKind::kDualInterface) WriteInterface(out, *type);
  }
}

}  // namespace vemra::component
