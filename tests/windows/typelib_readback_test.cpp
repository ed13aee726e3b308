// Loads the generated Vemra.tlb through the platform's type-library loader and
// checks everything a client can see against literal values, independently of
// the descriptors the file was written from. Then drives a small fake
// _CdtaTranslator through ITypeInfo::GetIDsOfNames and Invoke, as the server's
// IDispatch does. Usage: typelib_readback_test PATH-OF-Vemra.tlb [gtest flags]
// clang-format off
#include <windows.h>
#include <oleauto.h>
// clang-format on
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Vemra.h"

namespace {

std::wstring g_library_path;

std::string Narrow(const wchar_t* text) {
  std::string out;
  for (; text != nullptr && *text != L'\0'; ++text) out += static_cast<char>(*text);
  return out;
}

std::string GuidText(const GUID& guid) {
  wchar_t text[40];
  StringFromGUID2(guid, text, 40);
  return Narrow(text);
}

// Releases a COM pointer at the end of a scope.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() {
    if (p_ != nullptr) p_->Release();
  }
  T** operator&() { return &p_; }
  T* operator->() const { return p_; }
  T* get() const { return p_; }

 private:
  T* p_ = nullptr;
};

class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(const wchar_t* text) : b_(SysAllocString(text)) {}
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  ~Bstr() { SysFreeString(b_); }
  BSTR* operator&() { return &b_; }
  BSTR get() const { return b_; }
  std::string text() const { return b_ == nullptr ? "(null)" : Narrow(b_); }

 private:
  BSTR b_ = nullptr;
};

std::string NameOf(ITypeInfo* info) {
  Bstr name;
  if (FAILED(info->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr))) return "?";
  return name.text();
}

// A type as text: "BSTR", "I2", "CdtaError*", "SAFEARRAY(BSTR)", "CageConfig[32]".
std::string Describe(ITypeInfo* context, const TYPEDESC& type) {
  switch (type.vt) {
    case VT_I2: return "I2";
    case VT_I4: return "I4";
    case VT_R4: return "R4";
    case VT_DATE: return "DATE";
    case VT_BSTR: return "BSTR";
    case VT_BOOL: return "VARIANT_BOOL";
    case VT_INT: return "INT";
    case VT_HRESULT: return "HRESULT";
    case VT_VOID: return "void";
    case VT_PTR: return Describe(context, *type.lptdesc) + "*";
    case VT_SAFEARRAY: return "SAFEARRAY(" + Describe(context, *type.lptdesc) + ")";
    case VT_CARRAY: {
      const ARRAYDESC& array = *type.lpadesc;
      std::string text = Describe(context, array.tdescElem);
      for (USHORT i = 0; i < array.cDims; ++i) {
        text += "[" + std::to_string(array.rgbounds[i].cElements);
        if (array.rgbounds[i].lLbound != 0)
          text += " from " + std::to_string(array.rgbounds[i].lLbound);
        text += "]";
      }
      return text;
    }
    case VT_USERDEFINED: {
      Ref<ITypeInfo> referenced;
      if (FAILED(context->GetRefTypeInfo(type.hreftype, &referenced))) return "unresolved href";
      return NameOf(referenced.get());
    }
    default: return "vt " + std::to_string(type.vt);
  }
}

// --- the expected content, written out -------------------------------------

struct ExpectedType {
  const wchar_t* name;
  TYPEKIND kind;
  const char* guid;
  WORD flags;
};

constexpr WORD kDualFlags = 0x11D0;
const ExpectedType kExpectedTypes[] = {
    {L"_CdtaTranslator", TKIND_DISPATCH, "{1AA12184-2B94-4B43-8A6D-1992217B82FB}", kDualFlags},
    {L"CdtaTranslator", TKIND_COCLASS, "{78BF252B-3AEC-4F6D-8D9D-A3040048679C}", 0x0002},
    {L"_MdtaTranslator", TKIND_DISPATCH, "{C4161AFB-7456-4219-AF47-D596A642F63C}", kDualFlags},
    {L"MdtaTranslator", TKIND_COCLASS, "{C5D16B53-3F29-4F8B-A4CE-69F685CF669D}", 0x0002},
    {L"CdtaError", TKIND_ENUM, "{6E029A97-164B-432C-AB6F-B75086289A9B}", 0},
    {L"CdtaColumnLabel", TKIND_RECORD, "{312BF75E-B183-4D7B-B803-7226FF8E161F}", 0},
    {L"MeasurementLabel", TKIND_RECORD, "{C74595E6-F2A4-481E-9298-59EF24044196}", 0},
    {L"CageConfig", TKIND_RECORD, "{07DD38C3-A347-4DDF-8DA8-EB1BBCF34EC1}", 0},
    {L"MiscExperimentConfig", TKIND_RECORD, "{9EF6054E-CD7D-435D-B25D-07255D51A002}", 0},
    {L"ExpConfig", TKIND_RECORD, "{F0F77CCA-F620-479E-B6E7-B723E2D09F33}", 0},
    {L"MdtaError", TKIND_ENUM, "{0469A1B9-DD57-49EF-B70F-ECB90C228FE7}", 0},
    {L"MdtaColumnLabel", TKIND_RECORD, "{04972B8B-E644-4FBE-80D6-FB3E4C257DF7}", 0},
    {L"EnvironmentLabel", TKIND_RECORD, "{CF328AB2-9A08-45B8-8FBE-3E6042C9EF02}", 0},
    {L"MdtaHeader", TKIND_RECORD, "{0B9CD935-F9DE-44F4-A239-D2DD8777675F}", 0},
};

struct ExpectedMember {
  const wchar_t* name;
  MEMBERID id;
  INVOKEKIND invoke;
  short slot;
  const wchar_t* parameter;  // the one named in-parameter, a BSTR
  const char* result;        // through the out/retval parameter; "Outcome": the enumeration
};

const ExpectedMember kExpectedMembers[] = {
    {L"TempFile", 0x68030003, INVOKE_PROPERTYGET, 7, nullptr, "BSTR"},
    {L"IsTempAlive", 0x68030002, INVOKE_PROPERTYGET, 8, nullptr, "VARIANT_BOOL"},
    {L"Error", 0x68030001, INVOKE_PROPERTYGET, 9, nullptr, "Outcome"},
    {L"ErrorDescription", 0x68030000, INVOKE_PROPERTYGET, 10, nullptr, "BSTR"},
    {L"Translate", 0x60030005, INVOKE_FUNC, 11, L"filename", "VARIANT_BOOL"},
    {L"KillTemp", 0x60030006, INVOKE_FUNC, 12, nullptr, nullptr},
};

struct ExpectedInterface {
  int index;
  const char* outcome;
};
const ExpectedInterface kExpectedInterfaces[] = {{0, "CdtaError"}, {2, "MdtaError"}};

struct ExpectedClass {
  int index;
  const wchar_t* interface_name;
  const char* iid;
};
const ExpectedClass kExpectedClasses[] = {
    {1, L"_CdtaTranslator", "{1AA12184-2B94-4B43-8A6D-1992217B82FB}"},
    {3, L"_MdtaTranslator", "{C4161AFB-7456-4219-AF47-D596A642F63C}"},
};

const wchar_t* const kOutcomeNames[] = {L"NoError", L"TranslateError", L"KillTempError",
                                        L"ZeroIndexesError"};
struct ExpectedEnum {
  int index;
  LONG first;
};
const ExpectedEnum kExpectedEnums[] = {{4, 100}, {10, 200}};

struct ExpectedField {
  const wchar_t* name;
  const char* type;
  ULONG offset;
};
struct ExpectedRecord {
  int index;
  ULONG size;
  std::vector<ExpectedField> fields;
};

const ExpectedRecord kExpectedRecords[] = {
    {5,
     16,
     {{L"Label", "BSTR", 0},
      {L"Column", "I2", 4},
      {L"Format", "BSTR", 8},
      {L"ColWidth", "I2", 12}}},
    {6,
     12,
     {{L"Label", "SAFEARRAY(CdtaColumnLabel)", 0},
      {L"Units", "SAFEARRAY(BSTR)", 4},
      {L"UpperBound", "I2", 8}}},
    {7,
     84,
     {{L"ENA", "BSTR", 0},
      {L"SubjectID", "BSTR", 4},
      {L"SubjectMass", "R4", 8},
      {L"Flow", "R4", 12},
      {L"Label", "BSTR[8]", 16},
      {L"Info", "BSTR[8]", 48},
      {L"Group", "I2", 80}}},
    {8,
     92,
     {{L"Intervals", "I4", 0},
      {L"RefMeasure", "I4", 4},
      {L"RefSettle", "I4", 8},
      {L"CageMeasure", "I4", 12},
      {L"CageSettle", "I4", 16},
      {L"RefMethod", "BSTR", 20},
      {L"RefN", "I2", 24},
      {L"VolUnits", "BSTR", 28},
      {L"MassUnits", "BSTR", 32},
      {L"TimeUnits", "BSTR", 36},
      {L"SubjectMassUnits", "BSTR", 40},
      {L"Heat", "BSTR", 44},
      {L"K1", "R4", 48},
      {L"K2", "R4", 52},
      {L"K3", "R4", 56},
      {L"AccUnits", "BSTR", 60},
      {L"EffMass", "R4", 64},
      {L"PrintIt", "BSTR", 68},
      {L"ActFreq", "I4", 72},
      {L"CountWindowsStart", "I4", 76},
      {L"CountWindowDuration", "I4", 80},
      {L"Notes", "BSTR", 84},
      {L"CalInfo", "BSTR", 88}}},
    {9,
     2880,
     {{L"Name", "BSTR", 0},
      {L"DateTime", "DATE", 4},
      {L"Comment", "BSTR", 12},
      {L"MiscConfig", "MiscExperimentConfig", 16},
      {L"Meta", "MeasurementLabel", 108},
      {L"Feed", "MeasurementLabel", 120},
      {L"Urine", "MeasurementLabel", 132},
      {L"Drink", "MeasurementLabel", 144},
      {L"Act", "MeasurementLabel", 156},
      {L"Temp", "MeasurementLabel", 168},
      {L"UDT", "MeasurementLabel", 180},
      {L"Cages", "CageConfig[32]", 192}}},
    {11,
     16,
     {{L"Label", "BSTR", 0},
      {L"Column", "I2", 4},
      {L"Format", "BSTR", 8},
      {L"ColWidth", "I2", 12}}},
    {12,
     12,
     {{L"Label", "SAFEARRAY(MdtaColumnLabel)", 0},
      {L"Units", "SAFEARRAY(BSTR)", 4},
      {L"UpperBound", "I2", 8}}},
    {13,
     28,
     {{L"Name", "BSTR", 0},
      {L"DateTime", "DATE", 4},
      {L"Comments", "BSTR", 12},
      {L"EnvironmentLabels", "EnvironmentLabel", 16}}},
};

constexpr MEMBERID kFirstVariableId = 0x40000000;

// --- fixture ---------------------------------------------------------------

class TypeLibrary : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(LoadTypeLibEx(g_library_path.c_str(), REGKIND_NONE, &library_), S_OK)
        << "cannot load " << Narrow(g_library_path.c_str());
  }
  static void TearDownTestSuite() {
    if (library_ != nullptr) library_->Release();
    library_ = nullptr;
  }
  void SetUp() override { ASSERT_NE(library_, nullptr); }

  // The description at `index` as LoadTypeLib hands it out.
  static void TypeAt(int index, ITypeInfo** info) {
    ASSERT_EQ(library_->GetTypeInfo(static_cast<UINT>(index), info), S_OK) << "type " << index;
  }
  // The virtual-table view of a dual interface.
  static void InterfaceView(ITypeInfo* dispatch, ITypeInfo** info) {
    HREFTYPE href = 0;
    ASSERT_EQ(dispatch->GetRefTypeOfImplType(static_cast<UINT>(-1), &href), S_OK);
    ASSERT_EQ(dispatch->GetRefTypeInfo(href, info), S_OK);
  }

  static ITypeLib* library_;
};
ITypeLib* TypeLibrary::library_ = nullptr;

class TypeAttr {
 public:
  explicit TypeAttr(ITypeInfo* info) : info_(info) {
    if (FAILED(info->GetTypeAttr(&attr_))) attr_ = nullptr;
  }
  TypeAttr(const TypeAttr&) = delete;
  TypeAttr& operator=(const TypeAttr&) = delete;
  ~TypeAttr() {
    if (attr_ != nullptr) info_->ReleaseTypeAttr(attr_);
  }
  const TYPEATTR* operator->() const { return attr_; }
  explicit operator bool() const { return attr_ != nullptr; }

 private:
  ITypeInfo* info_;
  TYPEATTR* attr_ = nullptr;
};

// The base of either view of a dual interface is IDispatch from stdole2.tlb.
void ExpectIDispatchBase(ITypeInfo* info, const std::string& where) {
  HREFTYPE href = 0;
  ASSERT_EQ(info->GetRefTypeOfImplType(0, &href), S_OK) << where;
  Ref<ITypeInfo> base;
  ASSERT_EQ(info->GetRefTypeInfo(href, &base), S_OK) << where;
  EXPECT_EQ(NameOf(base.get()), "IDispatch") << where;
  TypeAttr attr(base.get());
  ASSERT_TRUE(attr) << where;
  EXPECT_EQ(GuidText(attr->guid), "{00020400-0000-0000-C000-000000000046}") << where;
  Ref<ITypeLib> stdole;
  UINT index = 0;
  ASSERT_EQ(base->GetContainingTypeLib(&stdole, &index), S_OK) << where;
  TLIBATTR* lib = nullptr;
  ASSERT_EQ(stdole->GetLibAttr(&lib), S_OK) << where;
  EXPECT_EQ(GuidText(lib->guid), "{00020430-0000-0000-C000-000000000046}") << where;
  EXPECT_EQ(lib->wMajorVerNum, 2) << where;
  EXPECT_EQ(lib->wMinorVerNum, 0) << where;
  stdole->ReleaseTLibAttr(lib);
}

std::vector<std::string> NamesOf(ITypeInfo* info, MEMBERID id) {
  BSTR names[8] = {};
  UINT count = 0;
  std::vector<std::string> out;
  if (FAILED(info->GetNames(id, names, 8, &count))) return {"GetNames failed"};
  for (UINT i = 0; i < count; ++i) {
    out.push_back(Narrow(names[i]));
    SysFreeString(names[i]);
  }
  return out;
}

// --- library and type list -------------------------------------------------

TEST_F(TypeLibrary, LibraryAttributesAndDocumentation) {
  TLIBATTR* attr = nullptr;
  ASSERT_EQ(library_->GetLibAttr(&attr), S_OK);
  EXPECT_EQ(GuidText(attr->guid), "{000EE250-711B-4536-8CC9-2CD343E0C5B5}");
  EXPECT_EQ(attr->lcid, 0u);
  EXPECT_EQ(attr->syskind, SYS_WIN32);
  EXPECT_EQ(attr->wMajorVerNum, 14);
  EXPECT_EQ(attr->wMinorVerNum, 0);
  // The loader adds "has a disk image"; the library itself sets no flag.
  EXPECT_EQ(attr->wLibFlags & ~LIBFLAG_FHASDISKIMAGE, 0);
  library_->ReleaseTLibAttr(attr);

  Bstr name, doc, help_file;
  DWORD context = 1;
  ASSERT_EQ(library_->GetDocumentation(-1, &name, &doc, &context, &help_file), S_OK);
  EXPECT_EQ(name.text(), "Vemra");
  EXPECT_EQ(doc.text(), "Vemra Data Translator for ORMIS v1.10");
  EXPECT_EQ(context, 0u);
  EXPECT_EQ(help_file.get(), nullptr);
}

TEST_F(TypeLibrary, TypeDescriptionsInTheirFixedOrder) {
  ASSERT_EQ(library_->GetTypeInfoCount(), std::size(kExpectedTypes));
  for (int i = 0; i < static_cast<int>(std::size(kExpectedTypes)); ++i) {
    const ExpectedType& expected = kExpectedTypes[i];
    const std::string where = "type " + std::to_string(i) + " " + Narrow(expected.name);
    Ref<ITypeInfo> info;
    TypeAt(i, &info);
    EXPECT_EQ(NameOf(info.get()), Narrow(expected.name)) << where;
    Bstr name, doc, help_file;
    DWORD context = 1;
    ASSERT_EQ(library_->GetDocumentation(i, &name, &doc, &context, &help_file), S_OK) << where;
    EXPECT_EQ(doc.get(), nullptr) << where << ": no help string";
    EXPECT_EQ(context, 0u) << where;

    TYPEKIND kind{};
    ASSERT_EQ(library_->GetTypeInfoType(static_cast<UINT>(i), &kind), S_OK) << where;
    EXPECT_EQ(kind, expected.kind) << where;
    TypeAttr attr(info.get());
    ASSERT_TRUE(attr) << where;
    EXPECT_EQ(attr->typekind, expected.kind) << where;
    EXPECT_EQ(GuidText(attr->guid), expected.guid) << where;
    EXPECT_EQ(attr->wMajorVerNum, 1) << where;
    EXPECT_EQ(attr->wMinorVerNum, 0) << where;
    if (expected.kind == TKIND_DISPATCH) {
      // The dispatch view of a dual interface reports it without
      // FOLEAUTOMATION, as the platform does; the interface view has all.
      EXPECT_EQ(attr->wTypeFlags | TYPEFLAG_FOLEAUTOMATION, expected.flags) << where;
      Ref<ITypeInfo> vtable;
      InterfaceView(info.get(), &vtable);
      TypeAttr vtable_attr(vtable.get());
      ASSERT_TRUE(vtable_attr) << where;
      EXPECT_EQ(vtable_attr->wTypeFlags, expected.flags) << where << " (interface view)";
    } else {
      EXPECT_EQ(attr->wTypeFlags, expected.flags) << where;
    }

    // The GUID finds the same description.
    GUID guid = attr->guid;
    Ref<ITypeInfo> by_guid;
    ASSERT_EQ(library_->GetTypeInfoOfGuid(guid, &by_guid), S_OK) << where;
    EXPECT_EQ(NameOf(by_guid.get()), Narrow(expected.name)) << where;
  }
}

TEST_F(TypeLibrary, NamesAreFoundAndEnumMembersAreShared) {
  wchar_t translate[] = L"Translate";
  BOOL found = FALSE;
  ASSERT_EQ(library_->IsName(translate, 0, &found), S_OK);
  EXPECT_TRUE(found);

  wchar_t no_error[] = L"NoError";
  ITypeInfo* infos[4] = {};
  MEMBERID ids[4] = {};
  USHORT count = 4;
  ASSERT_EQ(library_->FindName(no_error, 0, infos, ids, &count), S_OK);
  std::vector<std::string> owners;
  for (USHORT i = 0; i < count; ++i) {
    owners.push_back(NameOf(infos[i]));
    EXPECT_EQ(ids[i], kFirstVariableId);
    infos[i]->Release();
  }
  EXPECT_EQ(owners, (std::vector<std::string>{"CdtaError", "MdtaError"}));
}

// The platform keeps a hash beside every name and looks names up by it; each
// must be the platform's own hash of the name.
TEST_F(TypeLibrary, EveryStoredNameCarriesThePlatformsHash) {
  std::ifstream file(g_library_path.c_str(), std::ios::binary);
  ASSERT_TRUE(file) << Narrow(g_library_path.c_str());
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), {});
  auto word = [&](std::size_t at) {
    return static_cast<std::int32_t>(bytes.at(at) | bytes.at(at + 1) << 8 | bytes.at(at + 2) << 16 |
                                     static_cast<std::uint32_t>(bytes.at(at + 3)) << 24);
  };
  const std::size_t directory = 0x54 + 4 * static_cast<std::size_t>(word(0x20));
  const auto names = static_cast<std::size_t>(word(directory + 7 * 16));
  const auto length = static_cast<std::size_t>(word(directory + 7 * 16 + 4));
  int checked = 0;
  for (std::size_t at = names; at < names + length; ++checked) {
    const std::size_t size = bytes.at(at + 8);
    const std::string name(bytes.begin() + static_cast<std::ptrdiff_t>(at + 12),
                           bytes.begin() + static_cast<std::ptrdiff_t>(at + 12 + size));
    const unsigned stored = bytes.at(at + 10) | bytes.at(at + 11) << 8;
    EXPECT_EQ(stored, LHashValOfNameSysA(SYS_WIN32, 0, name.c_str()) & 0xFFFF)
        << "name \"" << name << "\" at byte " << at;
    at += (12 + size + 3) / 4 * 4;
  }
  EXPECT_EQ(checked, word(0x30)) << "names counted in the header";
}

// --- classes ---------------------------------------------------------------

TEST_F(TypeLibrary, EachClassImplementsItsDefaultInterface) {
  for (const ExpectedClass& expected : kExpectedClasses) {
    const std::string where = "class at " + std::to_string(expected.index);
    Ref<ITypeInfo> info;
    TypeAt(expected.index, &info);
    TypeAttr attr(info.get());
    ASSERT_TRUE(attr) << where;
    EXPECT_EQ(attr->cImplTypes, 1) << where;
    EXPECT_EQ(attr->cFuncs, 0) << where;
    EXPECT_EQ(attr->cVars, 0) << where;
    INT flags = -1;
    ASSERT_EQ(info->GetImplTypeFlags(0, &flags), S_OK) << where;
    EXPECT_EQ(flags, IMPLTYPEFLAG_FDEFAULT) << where;
    HREFTYPE href = 0;
    ASSERT_EQ(info->GetRefTypeOfImplType(0, &href), S_OK) << where;
    Ref<ITypeInfo> implemented;
    ASSERT_EQ(info->GetRefTypeInfo(href, &implemented), S_OK) << where;
    EXPECT_EQ(NameOf(implemented.get()), Narrow(expected.interface_name)) << where;
    TypeAttr implemented_attr(implemented.get());
    ASSERT_TRUE(implemented_attr) << where;
    EXPECT_EQ(GuidText(implemented_attr->guid), expected.iid) << where;
  }
}

// --- dual interfaces -------------------------------------------------------

// The virtual-table view: HRESULT functions at slot*4, the result through a
// last unnamed out/retval pointer.
TEST_F(TypeLibrary, InterfaceViewHasTheVirtualTableFunctions) {
  for (const ExpectedInterface& iface : kExpectedInterfaces) {
    Ref<ITypeInfo> dispatch, info;
    TypeAt(iface.index, &dispatch);
    InterfaceView(dispatch.get(), &info);
    const std::string name = NameOf(info.get());
    TypeAttr attr(info.get());
    ASSERT_TRUE(attr) << name;
    EXPECT_EQ(attr->typekind, TKIND_INTERFACE) << name;
    EXPECT_EQ(attr->cFuncs, static_cast<WORD>(std::size(kExpectedMembers))) << name;
    EXPECT_EQ(attr->cVars, 0) << name;
    EXPECT_EQ(attr->cImplTypes, 1) << name;
    EXPECT_EQ(attr->cbSizeVft, 13 * 4) << name;
    ExpectIDispatchBase(info.get(), name + " (interface view)");

    for (UINT i = 0; i < std::size(kExpectedMembers); ++i) {
      const ExpectedMember& member = kExpectedMembers[i];
      const std::string where = name + "." + Narrow(member.name);
      FUNCDESC* func = nullptr;
      ASSERT_EQ(info->GetFuncDesc(i, &func), S_OK) << where;
      EXPECT_EQ(func->memid, member.id) << where;
      EXPECT_EQ(func->funckind, FUNC_PUREVIRTUAL) << where;
      EXPECT_EQ(func->invkind, member.invoke) << where;
      EXPECT_EQ(func->callconv, CC_STDCALL) << where;
      EXPECT_EQ(func->oVft, member.slot * 4) << where;
      EXPECT_EQ(func->wFuncFlags, 0) << where;
      EXPECT_EQ(func->cParamsOpt, 0) << where;
      EXPECT_EQ(Describe(info.get(), func->elemdescFunc.tdesc), "HRESULT") << where;

      std::vector<std::string> parameters;
      std::vector<USHORT> flags;
      for (SHORT p = 0; p < func->cParams; ++p) {
        parameters.push_back(Describe(info.get(), func->lprgelemdescParam[p].tdesc));
        flags.push_back(func->lprgelemdescParam[p].paramdesc.wParamFlags);
      }
      std::vector<std::string> expected_parameters;
      std::vector<USHORT> expected_flags;
      if (member.parameter != nullptr) {
        expected_parameters.push_back("BSTR");
        expected_flags.push_back(PARAMFLAG_FIN);
      }
      if (member.result != nullptr) {
        const std::string result =
            std::string(member.result) == "Outcome" ? iface.outcome : member.result;
        expected_parameters.push_back(result + "*");
        expected_flags.push_back(PARAMFLAG_FOUT | PARAMFLAG_FRETVAL);
      }
      EXPECT_EQ(parameters, expected_parameters) << where;
      EXPECT_EQ(flags, expected_flags) << where;

      std::vector<std::string> names{Narrow(member.name)};
      if (member.parameter != nullptr) names.push_back(Narrow(member.parameter));
      EXPECT_EQ(NamesOf(info.get(), member.id), names) << where;
      info->ReleaseFuncDesc(func);
    }
  }
}

// The dispatch view, which IDispatch is served from: IDispatch's functions
// first, then the members with the retval turned into the result.
TEST_F(TypeLibrary, DispatchViewPresentsTheMembersAsDispatchFunctions) {
  for (const ExpectedInterface& iface : kExpectedInterfaces) {
    Ref<ITypeInfo> info;
    TypeAt(iface.index, &info);
    const std::string name = NameOf(info.get());
    TypeAttr attr(info.get());
    ASSERT_TRUE(attr) << name;
    EXPECT_EQ(attr->cImplTypes, 1) << name;
    EXPECT_EQ(attr->cbSizeVft, 7 * 4) << name << ": IDispatch's table";
    ASSERT_EQ(attr->cFuncs, 7 + std::size(kExpectedMembers)) << name;
    ExpectIDispatchBase(info.get(), name + " (dispatch view)");

    for (UINT i = 0; i < std::size(kExpectedMembers); ++i) {
      const ExpectedMember& member = kExpectedMembers[i];
      const std::string where = name + "." + Narrow(member.name) + " (dispatch view)";
      FUNCDESC* func = nullptr;
      ASSERT_EQ(info->GetFuncDesc(7 + i, &func), S_OK) << where;
      EXPECT_EQ(func->memid, member.id) << where;
      EXPECT_EQ(func->funckind, FUNC_DISPATCH) << where;
      EXPECT_EQ(func->invkind, member.invoke) << where;
      const std::string result = member.result == nullptr                  ? "void"
                                 : std::string(member.result) == "Outcome" ? iface.outcome
                                                                           : member.result;
      EXPECT_EQ(Describe(info.get(), func->elemdescFunc.tdesc), result) << where;
      ASSERT_EQ(func->cParams, member.parameter != nullptr ? 1 : 0) << where;
      if (member.parameter != nullptr) {
        EXPECT_EQ(Describe(info.get(), func->lprgelemdescParam[0].tdesc), "BSTR") << where;
        EXPECT_EQ(func->lprgelemdescParam[0].paramdesc.wParamFlags, PARAMFLAG_FIN) << where;
      }
      info->ReleaseFuncDesc(func);
    }
  }
}

// --- enumerations and records ----------------------------------------------

TEST_F(TypeLibrary, EnumerationsShareTheirMemberNames) {
  for (const ExpectedEnum& expected : kExpectedEnums) {
    Ref<ITypeInfo> info;
    TypeAt(expected.index, &info);
    const std::string name = NameOf(info.get());
    TypeAttr attr(info.get());
    ASSERT_TRUE(attr) << name;
    ASSERT_EQ(attr->cVars, std::size(kOutcomeNames)) << name;
    EXPECT_EQ(attr->cFuncs, 0) << name;
    for (UINT i = 0; i < std::size(kOutcomeNames); ++i) {
      const std::string where = name + "." + Narrow(kOutcomeNames[i]);
      VARDESC* var = nullptr;
      ASSERT_EQ(info->GetVarDesc(i, &var), S_OK) << where;
      EXPECT_EQ(var->memid, kFirstVariableId + static_cast<MEMBERID>(i)) << where;
      EXPECT_EQ(var->varkind, VAR_CONST) << where;
      EXPECT_EQ(var->wVarFlags, 0) << where;
      EXPECT_EQ(var->elemdescVar.tdesc.vt, VT_INT) << where;
      ASSERT_NE(var->lpvarValue, nullptr) << where;
      EXPECT_EQ(V_VT(var->lpvarValue), VT_I4) << where;
      EXPECT_EQ(V_I4(var->lpvarValue), expected.first + static_cast<LONG>(i)) << where;
      EXPECT_EQ(NamesOf(info.get(), var->memid), std::vector<std::string>{Narrow(kOutcomeNames[i])})
          << where;
      info->ReleaseVarDesc(var);
    }
  }
}

TEST_F(TypeLibrary, RecordsHaveTheirFieldsAtFourBytePacking) {
  for (const ExpectedRecord& expected : kExpectedRecords) {
    Ref<ITypeInfo> info;
    TypeAt(expected.index, &info);
    const std::string name = NameOf(info.get());
    TypeAttr attr(info.get());
    ASSERT_TRUE(attr) << name;
    EXPECT_EQ(attr->cbSizeInstance, expected.size) << name;
    EXPECT_EQ(attr->cbAlignment, 4) << name;
    EXPECT_EQ(attr->cFuncs, 0) << name;
    ASSERT_EQ(attr->cVars, expected.fields.size()) << name;
    for (UINT i = 0; i < expected.fields.size(); ++i) {
      const ExpectedField& field = expected.fields[i];
      const std::string where = name + "." + Narrow(field.name);
      VARDESC* var = nullptr;
      ASSERT_EQ(info->GetVarDesc(i, &var), S_OK) << where;
      EXPECT_EQ(var->memid, kFirstVariableId + static_cast<MEMBERID>(i)) << where;
      EXPECT_EQ(var->varkind, VAR_PERINSTANCE) << where;
      EXPECT_EQ(var->wVarFlags, 0) << where;
      EXPECT_EQ(var->oInst, field.offset) << where;
      EXPECT_EQ(Describe(info.get(), var->elemdescVar.tdesc), field.type) << where;
      EXPECT_EQ(NamesOf(info.get(), var->memid), std::vector<std::string>{Narrow(field.name)})
          << where;
      info->ReleaseVarDesc(var);
    }
  }
}

// --- the dispatch path -----------------------------------------------------

// A _CdtaTranslator whose members only note which slot was called.
class FakeTranslator final : public _CdtaTranslator {
 public:
  explicit FakeTranslator(ITypeInfo* info) : info_(info) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) ||
        IsEqualIID(iid, IID__CdtaTranslator)) {
      *object = static_cast<_CdtaTranslator*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    info_->AddRef();
    *info = info_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                          DISPID* ids) override {
    return info_->GetIDsOfNames(names, count, ids);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* exception,
                                   UINT* argument_error) override {
    return DispInvoke(this, info_, id, flags, params, result, exception, argument_error);
  }

  HRESULT STDMETHODCALLTYPE get_TempFile(BSTR* value) override {
    slots.push_back(7);
    *value = SysAllocString(L"C:\\data\\run1.ctmp");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsTempAlive(VARIANT_BOOL* value) override {
    slots.push_back(8);
    *value = VARIANT_TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Error(CdtaError* value) override {
    slots.push_back(9);
    *value = CdtaError::TranslateError;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ErrorDescription(BSTR* value) override {
    slots.push_back(10);
    *value = SysAllocString(L"no such file");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Translate(BSTR filename, VARIANT_BOOL* value) override {
    slots.push_back(11);
    last_filename = Narrow(filename);
    *value = VARIANT_FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE KillTemp() override {
    slots.push_back(12);
    return S_OK;
  }

  std::vector<int> slots;
  std::string last_filename;

 private:
  ITypeInfo* info_;
};

class DispatchPath : public TypeLibrary {
 protected:
  void SetUp() override {
    TypeLibrary::SetUp();
    ASSERT_EQ(library_->GetTypeInfoOfGuid(IID__CdtaTranslator, &info_), S_OK);
  }
  void TearDown() override {
    if (info_ != nullptr) info_->Release();
  }

  DISPID IdOf(const wchar_t* name) {
    std::wstring text = name;
    LPOLESTR names[] = {text.data()};
    DISPID id = 0;
    const HRESULT hr = info_->GetIDsOfNames(names, 1, &id);
    return hr == S_OK ? id : static_cast<DISPID>(hr);
  }

  ITypeInfo* info_ = nullptr;
};

TEST_F(DispatchPath, GetIDsOfNamesMapsMembersAndTheNamedArgument) {
  for (const ExpectedMember& member : kExpectedMembers) {
    EXPECT_EQ(IdOf(member.name), member.id) << Narrow(member.name);
  }
  EXPECT_EQ(IdOf(L"translate"), 0x60030005);
  EXPECT_EQ(IdOf(L"TEMPFILE"), 0x68030003);

  std::wstring method = L"Translate", argument = L"filename";
  LPOLESTR names[] = {method.data(), argument.data()};
  DISPID ids[2] = {};
  ASSERT_EQ(info_->GetIDsOfNames(names, 2, ids), S_OK);
  EXPECT_EQ(ids[0], 0x60030005);
  EXPECT_EQ(ids[1], 0) << "filename is argument 0 of Translate";

  EXPECT_EQ(IdOf(L"NoError"), DISP_E_UNKNOWNNAME) << "enumeration members are no member names";
  EXPECT_EQ(IdOf(L"ZeroIndexesError"), DISP_E_UNKNOWNNAME);
}

TEST_F(DispatchPath, InvokeCallsTheMembersSlotAndDeliversItsResult) {
  FakeTranslator object(info_);
  struct Case {
    DISPID id;
    WORD flags;
    VARTYPE result_type;
    int slot;
  };
  const Case cases[] = {
      {0x68030003, DISPATCH_PROPERTYGET, VT_BSTR, 7},
      {0x68030002, DISPATCH_PROPERTYGET, VT_BOOL, 8},
      {0x68030001, DISPATCH_PROPERTYGET, VT_I4, 9},
      {0x68030000, DISPATCH_PROPERTYGET, VT_BSTR, 10},
      {0x60030006, DISPATCH_METHOD, VT_EMPTY, 12},
  };
  for (const Case& c : cases) {
    const std::string where = "DISPID " + std::to_string(c.id);
    object.slots.clear();
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO exception = {};
    UINT argument_error = 0;
    ASSERT_EQ(
        object.Invoke(c.id, IID_NULL, 0, c.flags, &none, &result, &exception, &argument_error),
        S_OK)
        << where;
    EXPECT_EQ(object.slots, std::vector<int>{c.slot}) << where;
    EXPECT_EQ(V_VT(&result), c.result_type) << where;
    if (c.slot == 7) {
      EXPECT_EQ(Narrow(V_BSTR(&result)), "C:\\data\\run1.ctmp");
    }
    if (c.slot == 8) {
      EXPECT_EQ(V_BOOL(&result), VARIANT_TRUE);
    }
    if (c.slot == 9) {
      EXPECT_EQ(V_I4(&result), 101);
    }
    if (c.slot == 10) {
      EXPECT_EQ(Narrow(V_BSTR(&result)), "no such file");
    }
    VariantClear(&result);
  }
}

TEST_F(DispatchPath, TranslateTakesItsArgumentByPositionOrByName) {
  FakeTranslator object(info_);
  for (bool named : {false, true}) {
    const std::string where = named ? "named" : "positional";
    object.slots.clear();
    VARIANT argument;
    V_VT(&argument) = VT_BSTR;
    V_BSTR(&argument) = SysAllocString(L"C:\\data\\run1.dat");
    DISPID filename = 0;
    DISPPARAMS params = {&argument, named ? &filename : nullptr, 1, named ? 1u : 0u};
    VARIANT result;
    VariantInit(&result);
    UINT argument_error = 0;
    ASSERT_EQ(object.Invoke(0x60030005, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr,
                            &argument_error),
              S_OK)
        << where;
    EXPECT_EQ(object.slots, std::vector<int>{11}) << where;
    EXPECT_EQ(object.last_filename, "C:\\data\\run1.dat") << where;
    EXPECT_EQ(V_VT(&result), VT_BOOL) << where;
    EXPECT_EQ(V_BOOL(&result), VARIANT_FALSE) << where;
    VariantClear(&result);
    VariantClear(&argument);
  }
}

TEST_F(DispatchPath, PuttingAPropertyFailsAndCallsNothing) {
  FakeTranslator object(info_);
  for (DISPID id : {0x68030003, 0x68030002, 0x68030001, 0x68030000}) {
    VARIANT value;
    V_VT(&value) = VT_I4;
    V_I4(&value) = 1;
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params = {&value, &put, 1, 1};
    UINT argument_error = 0;
    EXPECT_TRUE(FAILED(object.Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr,
                                     nullptr, &argument_error)))
        << "DISPID " << id;
  }
  EXPECT_TRUE(object.slots.empty());

  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  UINT argument_error = 0;
  EXPECT_EQ(object.Invoke(0x12345, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr,
                          &argument_error),
            DISP_E_MEMBERNOTFOUND);
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: typelib_readback_test PATH-OF-Vemra.tlb [gtest flags]\n");
    return 2;
  }
  for (const char* c = argv[1]; *c != '\0'; ++c) g_library_path += static_cast<wchar_t>(*c);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const int result = RUN_ALL_TESTS();
  CoUninitialize();
  return result;
}
