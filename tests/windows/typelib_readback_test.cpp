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
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Vemra.h"
#include "component/typelib_expectations.hpp"

namespace {

// Set by main before the tests run, since the suite set-up loads the library from this path and
// the hash test opens the same file again as raw bytes.
std::wstring g_library_path;

// Keeps the low byte of every character, so only ASCII text comes through unchanged. A null
// pointer gives an empty string, which makes null and empty look alike here; Bstr::text keeps them
// apart.
std::string Narrow(const wchar_t* text) {
  std::string out;
  for (; text != nullptr && *text != L'\0'; ++text) out += static_cast<char>(*text);
  return out;
}

// Widens each char to one wchar_t with no code page involved, which suits the ASCII names of the
// expectation tables. The text must not be null, because strlen reads it.
std::wstring Wide(const char* text) { return std::wstring(text, text + std::strlen(text)); }

std::string GuidText(const GUID& guid) {
  // The braced form of a GUID is 38 characters, so 40 leaves room for the terminator.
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
  // Hands out the bare address for a COM out parameter and does not release what is already held.
  // A Ref is therefore filled at most once; the loops below declare a fresh one in each pass.
  T** operator&() { return &p_; }
  T* operator->() const { return p_; }
  T* get() const { return p_; }

 private:
  T* p_ = nullptr;
};

// Owns one BSTR and frees it at the end of the scope. As with Ref, the address operator frees
// nothing first, so an object receives a string only once.
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(const wchar_t* text) : b_(SysAllocString(text)) {}
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  ~Bstr() { SysFreeString(b_); }
  BSTR* operator&() { return &b_; }
  BSTR get() const { return b_; }
  // A null string reads "(null)", so a failed comparison shows whether the loader gave no string
  // or an empty one.
  std::string text() const { return b_ == nullptr ? "(null)" : Narrow(b_); }

 private:
  BSTR b_ = nullptr;
};

std::string NameOf(ITypeInfo* info) {
  Bstr name;
  // MEMBERID_NIL asks for the name of the description itself instead of one of its members. A
  // failure becomes "?", which matches no expected name and so fails the caller's comparison
  // without ending the test.
  if (FAILED(info->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr))) return "?";
  return name.text();
}

// A type as text: "BSTR", "I2", "CdtaError*", "SAFEARRAY(BSTR)", "CageConfig[32]".
std::string Describe(ITypeInfo* context, const TYPEDESC& type) {
  // Works from the outside in by recursion: VT_PTR to a VT_USERDEFINED resolves the inner type to
  // "CdtaError" and then appends "*". The context must be the ITypeInfo the TYPEDESC came from,
  // because an hreftype has a meaning only within that one.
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
      // The element type comes first, then one bracket per dimension. 32 elements from index 0
      // give "[32]", while a lower bound of 1 would give "[32 from 1]" and so fail a comparison
      // with the plain form.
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
    // A type without a name of its own here still yields its number, so an unexpected one shows up
    // in the failure message.
    default: return "vt " + std::to_string(type.vt);
  }
}

// --- the expected content: typelib_expectations.hpp, this platform's column --

namespace expected = vemra::test::typelib;
// Picks the column by the pointer size of this build: 8 bytes select kWin64, anything else kWin32.
// Sizes, offsets and the system kind below are all compared with the chosen column.
const expected::Platform& kPlatform = sizeof(void*) == 8 ? expected::kWin64 : expected::kWin32;
using expected::kFirstVariableId;

// --- fixture ---------------------------------------------------------------

class TypeLibrary : public testing::Test {
 protected:
  // Runs once for each suite, and DispatchPath inherits it, so the library is loaded again for
  // that suite. REGKIND_NONE loads the file without registering it, which leaves the registry of
  // the test machine alone.
  static void SetUpTestSuite() {
    ASSERT_EQ(LoadTypeLibEx(g_library_path.c_str(), REGKIND_NONE, &library_), S_OK)
        << "cannot load " << Narrow(g_library_path.c_str());
  }
  static void TearDownTestSuite() {
    if (library_ != nullptr) library_->Release();
    // The pointer is static and shared with the derived suite. Clearing it keeps the next suite's
    // SetUp check from taking a released library for a loaded one.
    library_ = nullptr;
  }
  // A fatal failure in the suite set-up leaves the pointer null; this check then fails each test
  // before its body would use it.
  void SetUp() override { ASSERT_NE(library_, nullptr); }

  // The description at `index` as LoadTypeLib hands it out.
  static void TypeAt(int index, ITypeInfo** info) {
    // The result goes out through a pointer because gtest's fatal assertions work only in
    // functions that return void.
    ASSERT_EQ(library_->GetTypeInfo(static_cast<UINT>(index), info), S_OK) << "type " << index;
  }
  // The virtual-table view of a dual interface.
  static void InterfaceView(ITypeInfo* dispatch, ITypeInfo** info) {
    HREFTYPE href = 0;
    // Index -1 is the platform's way to ask the dispatch view of a dual interface for its partner,
    // the TKIND_INTERFACE view. The reference it gives is resolved through the same description.
    ASSERT_EQ(dispatch->GetRefTypeOfImplType(static_cast<UINT>(-1), &href), S_OK);
    ASSERT_EQ(dispatch->GetRefTypeInfo(href, info), S_OK);
  }

  static ITypeLib* library_;
};
ITypeLib* TypeLibrary::library_ = nullptr;

// Pairs GetTypeAttr with ReleaseTypeAttr. It borrows the ITypeInfo without a reference of its own,
// so it is declared after the Ref that owns it: locals are destroyed in reverse order, and the
// attributes go back while the description still lives. Test it as a bool before using the arrow,
// since it is null after a failed call.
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
  EXPECT_EQ(GuidText(attr->guid), expected::kIDispatchIid) << where;
  Ref<ITypeLib> stdole;
  UINT index = 0;
  // The name and IID alone could also belong to a copy of IDispatch inside the library under test.
  // The GUID and version 2.0 of the containing library show that the reference leads out to the
  // standard one.
  ASSERT_EQ(base->GetContainingTypeLib(&stdole, &index), S_OK) << where;
  TLIBATTR* lib = nullptr;
  ASSERT_EQ(stdole->GetLibAttr(&lib), S_OK) << where;
  EXPECT_EQ(GuidText(lib->guid), expected::kStdOleLibId) << where;
  EXPECT_EQ(lib->wMajorVerNum, 2) << where;
  EXPECT_EQ(lib->wMinorVerNum, 0) << where;
  stdole->ReleaseTLibAttr(lib);
}

std::vector<std::string> NamesOf(ITypeInfo* info, MEMBERID id) {
  // Eight entries are ample, as a member here has its own name and at most one named parameter.
  // GetNames passes ownership of each string to the caller, so the loop frees them as it copies. A
  // failure comes back as a single odd name that no expectation equals.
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

// --- the platform ------------------------------------------------------------

// The table's platform facts are this compiler's: the pointer size, and the
// sizes of the descriptions a loader rebuilds from each member record.
TEST(Platform, ExpectationsMatchThisCompiler) {
  EXPECT_EQ(kPlatform.pointer_size, sizeof(void*));
  // The order must match description_sizes, because the two lists are compared by index.
  const std::size_t sizes[] = {sizeof(FUNCDESC), sizeof(ELEMDESC), sizeof(TYPEDESC),
                               sizeof(VARDESC),  sizeof(VARIANT),  sizeof(ARRAYDESC)};
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(kPlatform.description_sizes[i]), sizes[i])
        << "description size " << i << " on " << kPlatform.name;
  }
}

// --- library and type list -------------------------------------------------

TEST_F(TypeLibrary, LibraryAttributesAndDocumentation) {
  TLIBATTR* attr = nullptr;
  ASSERT_EQ(library_->GetLibAttr(&attr), S_OK);
  EXPECT_EQ(GuidText(attr->guid), expected::kLibId);
  EXPECT_EQ(attr->lcid, 0u);
  EXPECT_EQ(attr->syskind, kPlatform.syskind);
  EXPECT_EQ(attr->wMajorVerNum, expected::kMajor);
  EXPECT_EQ(attr->wMinorVerNum, expected::kMinor);
  // The loader adds "has a disk image"; the library itself sets no flag.
  EXPECT_EQ(attr->wLibFlags & ~LIBFLAG_FHASDISKIMAGE, 0);
  library_->ReleaseTLibAttr(attr);

  Bstr name, doc, help_file;
  // Starts at 1 so that the expected 0 can only come from the call having written it.
  DWORD context = 1;
  // Index -1 asks for the documentation of the library, while 0 and up would ask for one of its
  // types.
  ASSERT_EQ(library_->GetDocumentation(-1, &name, &doc, &context, &help_file), S_OK);
  EXPECT_EQ(name.text(), expected::kLibraryName);
  EXPECT_EQ(doc.text(), expected::kLibraryHelp);
  EXPECT_EQ(context, 0u);
  // Compares the pointer and not the text, since the loader must give no string at all here and
  // not an empty one.
  EXPECT_EQ(help_file.get(), nullptr);
}

TEST_F(TypeLibrary, TypeDescriptionsInTheirFixedOrder) {
  // Fatal, because the loop below uses one index for both the library and the table. The other
  // tests also reach their types by position, so a changed order would break them as well.
  ASSERT_EQ(library_->GetTypeInfoCount(), std::size(expected::kTypes));
  for (int i = 0; i < static_cast<int>(std::size(expected::kTypes)); ++i) {
    // The variable has the name of the namespace alias and hides it for plain uses. In front of
    // "::" the compiler looks up only namespaces and types, so expected::kTypes still means the
    // namespace.
    const expected::Type& expected = expected::kTypes[i];
    const std::string where = "type " + std::to_string(i) + " " + expected.name;
    Ref<ITypeInfo> info;
    TypeAt(i, &info);
    EXPECT_EQ(NameOf(info.get()), expected.name) << where;
    Bstr name, doc, help_file;
    DWORD context = 1;
    ASSERT_EQ(library_->GetDocumentation(i, &name, &doc, &context, &help_file), S_OK) << where;
    EXPECT_EQ(doc.get(), nullptr) << where << ": no help string";
    EXPECT_EQ(context, 0u) << where;

    // The kind is read from two places, the library's type list and the type's own attributes, and
    // both must agree with the table.
    TYPEKIND kind{};
    ASSERT_EQ(library_->GetTypeInfoType(static_cast<UINT>(i), &kind), S_OK) << where;
    EXPECT_EQ(static_cast<int>(kind), expected.kind) << where;
    TypeAttr attr(info.get());
    ASSERT_TRUE(attr) << where;
    EXPECT_EQ(static_cast<int>(attr->typekind), expected.kind) << where;
    // Dispatch interfaces and classes report one pointer as their instance size. Records have
    // their real sizes checked in their own test.
    if (expected.kind == expected::kDispatch || expected.kind == expected::kCoClass) {
      EXPECT_EQ(attr->cbSizeInstance, kPlatform.pointer_size) << where;
    }
    EXPECT_EQ(GuidText(attr->guid), expected.guid) << where;
    EXPECT_EQ(attr->wMajorVerNum, 1) << where;
    EXPECT_EQ(attr->wMinorVerNum, 0) << where;
    if (expected.kind == expected::kDispatch) {
      // The dispatch view of a dual interface reports it without
      // FOLEAUTOMATION, as the platform does; the interface view has all.
      EXPECT_EQ(attr->wTypeFlags | TYPEFLAG_FOLEAUTOMATION, expected.flags) << where;
      // The comparison above sets the FOLEAUTOMATION bit itself and so cannot tell whether it was
      // there. The interface view is compared without that help, which is where the bit is really
      // checked.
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
    EXPECT_EQ(NameOf(by_guid.get()), expected.name) << where;
  }
}

TEST_F(TypeLibrary, NamesAreFoundAndEnumMembersAreShared) {
  // A writable array and not a literal, because IsName and FindName take a buffer they may write
  // to, for instance to correct the case of the name.
  wchar_t translate[] = L"Translate";
  BOOL found = FALSE;
  ASSERT_EQ(library_->IsName(translate, 0, &found), S_OK);
  EXPECT_TRUE(found);

  wchar_t no_error[] = L"NoError";
  ITypeInfo* infos[4] = {};
  MEMBERID ids[4] = {};
  // The count goes in as the room in the arrays and comes back as the number of matches. Room for
  // four lets a third, unexpected owner show up in the list.
  USHORT count = 4;
  ASSERT_EQ(library_->FindName(no_error, 0, infos, ids, &count), S_OK);
  std::vector<std::string> owners;
  for (USHORT i = 0; i < count; ++i) {
    owners.push_back(NameOf(infos[i]));
    EXPECT_EQ(ids[i], kFirstVariableId);
    // FindName hands out a reference with every match, and these raw pointers have no Ref to drop
    // it.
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
  // Reads four bytes, lowest first, as a signed 32-bit number: 54 00 00 00 in the file gives 0x54.
  // The top byte is widened to unsigned before its shift so that it cannot overflow an int. Access
  // through at() throws past the end, so a truncated file fails the test instead of being read out
  // of bounds.
  auto word = [&](std::size_t at) {
    return static_cast<std::int32_t>(bytes.at(at) | bytes.at(at + 1) << 8 | bytes.at(at + 2) << 16 |
                                     static_cast<std::uint32_t>(bytes.at(at + 3)) << 24);
  };
  // The directory begins after four bytes for each unit of the word at 0x20. With 10 there it
  // starts at 0x54 + 40 = 0x7C. Its entries are 16 bytes long, and the eighth, at index 7, gives
  // the start and the length of the name table in its first two words.
  const std::size_t directory = 0x54 + 4 * static_cast<std::size_t>(word(0x20));
  const auto names = static_cast<std::size_t>(word(directory + 7 * 16));
  const auto length = static_cast<std::size_t>(word(directory + 7 * 16 + 4));
  int checked = 0;
  for (std::size_t at = names; at < names + length; ++checked) {
    // Each record has a 12-byte head, with the length of the name at byte 8 and its hash in bytes
    // 10 and 11. The characters follow without a terminator, so the length alone ends them.
    const std::size_t size = bytes.at(at + 8);
    const std::string name(bytes.begin() + static_cast<std::ptrdiff_t>(at + 12),
                           bytes.begin() + static_cast<std::ptrdiff_t>(at + 12 + size));
    const unsigned stored = bytes.at(at + 10) | bytes.at(at + 11) << 8;
    // Only the low 16 bits of the platform's hash are stored, hence the mask. The hash also
    // depends on the system kind and the locale, which have to be the library's own for the values
    // to agree.
    EXPECT_EQ(stored,
              LHashValOfNameSysA(static_cast<SYSKIND>(kPlatform.syskind), 0, name.c_str()) & 0xFFFF)
        << "name \"" << name << "\" at byte " << at;
    // Records are padded to a multiple of four. A name of 9 characters takes 12 + 9 = 21 bytes,
    // and (21 + 3) / 4 * 4 moves on by 24; one of 8 takes exactly 20 and gets no padding.
    at += (12 + size + 3) / 4 * 4;
  }
  EXPECT_EQ(checked, word(0x30)) << "names counted in the header";
}

// --- classes ---------------------------------------------------------------

TEST_F(TypeLibrary, EachClassImplementsItsDefaultInterface) {
  for (const expected::Class& expected : expected::kClasses) {
    const std::string where = "class at " + std::to_string(expected.index);
    Ref<ITypeInfo> info;
    TypeAt(expected.index, &info);
    TypeAttr attr(info.get());
    ASSERT_TRUE(attr) << where;
    EXPECT_EQ(attr->cImplTypes, 1) << where;
    EXPECT_EQ(attr->cFuncs, 0) << where;
    EXPECT_EQ(attr->cVars, 0) << where;
    // Starts at a value no flag set has, so the comparison cannot pass on an untouched variable.
    // The equality below also rules out further flags beside the default one.
    INT flags = -1;
    ASSERT_EQ(info->GetImplTypeFlags(0, &flags), S_OK) << where;
    EXPECT_EQ(flags, IMPLTYPEFLAG_FDEFAULT) << where;
    HREFTYPE href = 0;
    ASSERT_EQ(info->GetRefTypeOfImplType(0, &href), S_OK) << where;
    // Follows the class's reference to the interface itself, so that its name and IID are checked
    // at the target and not merely that some reference exists.
    Ref<ITypeInfo> implemented;
    ASSERT_EQ(info->GetRefTypeInfo(href, &implemented), S_OK) << where;
    EXPECT_EQ(NameOf(implemented.get()), expected.interface_name) << where;
    TypeAttr implemented_attr(implemented.get());
    ASSERT_TRUE(implemented_attr) << where;
    EXPECT_EQ(GuidText(implemented_attr->guid), expected.iid) << where;
  }
}

// --- dual interfaces -------------------------------------------------------

// The virtual-table view: HRESULT functions at slot*4, the result through a
// last unnamed out/retval pointer.
TEST_F(TypeLibrary, InterfaceViewHasTheVirtualTableFunctions) {
  // One member table serves both interfaces, since they differ only in their index and in the
  // enumeration they return.
  for (const expected::Interface& iface : expected::kInterfaces) {
    Ref<ITypeInfo> dispatch, info;
    TypeAt(iface.index, &dispatch);
    InterfaceView(dispatch.get(), &info);
    const std::string name = NameOf(info.get());
    TypeAttr attr(info.get());
    ASSERT_TRUE(attr) << name;
    EXPECT_EQ(attr->typekind, TKIND_INTERFACE) << name;
    EXPECT_EQ(attr->cFuncs, static_cast<WORD>(std::size(expected::kMembers))) << name;
    EXPECT_EQ(attr->cVars, 0) << name;
    EXPECT_EQ(attr->cImplTypes, 1) << name;
    // The size covers the inherited slots as well as the interface's own, so it is larger than the
    // six or so functions counted above would suggest.
    EXPECT_EQ(attr->cbSizeVft, expected::kVirtualTableSlots * kPlatform.pointer_size) << name;
    ExpectIDispatchBase(info.get(), name + " (interface view)");

    for (UINT i = 0; i < std::size(expected::kMembers); ++i) {
      const expected::Member& member = expected::kMembers[i];
      const std::string where = name + "." + member.name;
      FUNCDESC* func = nullptr;
      ASSERT_EQ(info->GetFuncDesc(i, &func), S_OK) << where;
      EXPECT_EQ(func->memid, member.id) << where;
      EXPECT_EQ(func->funckind, FUNC_PUREVIRTUAL) << where;
      EXPECT_EQ(static_cast<int>(func->invkind), member.invoke) << where;
      EXPECT_EQ(func->callconv, CC_STDCALL) << where;
      // The offset is in bytes: slot 7 lies at 28 with 4-byte pointers and at 56 with 8-byte ones.
      EXPECT_EQ(func->oVft, member.slot * kPlatform.pointer_size) << where;
      EXPECT_EQ(func->wFuncFlags, 0) << where;
      EXPECT_EQ(func->cParamsOpt, 0) << where;
      EXPECT_EQ(Describe(info.get(), func->elemdescFunc.tdesc), "HRESULT") << where;

      // Types and flags are gathered into lists first, so a mismatch prints the whole signature.
      // For Translate they are "BSTR", "VARIANT_BOOL*" with in, then out and retval; for KillTemp
      // both lists stay empty.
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
        // "Outcome" in the table is a placeholder for the interface's own error enumeration, so
        // the same row expects "CdtaError*" in one interface and "MdtaError*" in the other.
        const std::string result =
            std::string(member.result) == "Outcome" ? iface.outcome : member.result;
        expected_parameters.push_back(result + "*");
        expected_flags.push_back(PARAMFLAG_FOUT | PARAMFLAG_FRETVAL);
      }
      EXPECT_EQ(parameters, expected_parameters) << where;
      EXPECT_EQ(flags, expected_flags) << where;

      // The result parameter has no name, so GetNames reports at most two entries even where the
      // function has two parameters.
      std::vector<std::string> names{member.name};
      if (member.parameter != nullptr) names.push_back(member.parameter);
      EXPECT_EQ(NamesOf(info.get(), member.id), names) << where;
      info->ReleaseFuncDesc(func);
    }
  }
}

// The dispatch view, which IDispatch is served from: IDispatch's functions
// first, then the members with the retval turned into the result.
TEST_F(TypeLibrary, DispatchViewPresentsTheMembersAsDispatchFunctions) {
  for (const expected::Interface& iface : expected::kInterfaces) {
    Ref<ITypeInfo> info;
    TypeAt(iface.index, &info);
    const std::string name = NameOf(info.get());
    TypeAttr attr(info.get());
    ASSERT_TRUE(attr) << name;
    EXPECT_EQ(attr->cImplTypes, 1) << name;
    EXPECT_EQ(attr->cbSizeVft, expected::kDispatchSlots * kPlatform.pointer_size)
        << name << ": IDispatch's table";
    // Fatal, because the loop below adds kDispatchSlots to its index and would otherwise ask for
    // functions that do not exist.
    ASSERT_EQ(attr->cFuncs, expected::kDispatchSlots + std::size(expected::kMembers)) << name;
    ExpectIDispatchBase(info.get(), name + " (dispatch view)");

    for (UINT i = 0; i < std::size(expected::kMembers); ++i) {
      const expected::Member& member = expected::kMembers[i];
      const std::string where = name + "." + member.name + " (dispatch view)";
      FUNCDESC* func = nullptr;
      ASSERT_EQ(info->GetFuncDesc(expected::kDispatchSlots + i, &func), S_OK) << where;
      EXPECT_EQ(func->memid, member.id) << where;
      EXPECT_EQ(func->funckind, FUNC_DISPATCH) << where;
      EXPECT_EQ(static_cast<int>(func->invkind), member.invoke) << where;
      // The result appears here as the function's own type and without the pointer: Translate
      // returns "VARIANT_BOOL" where the interface view has a "VARIANT_BOOL*" parameter. A member
      // without a result is "void", not HRESULT.
      const std::string result = member.result == nullptr                  ? "void"
                                 : std::string(member.result) == "Outcome" ? iface.outcome
                                                                           : member.result;
      EXPECT_EQ(Describe(info.get(), func->elemdescFunc.tdesc), result) << where;
      // Only the input parameter is left to count, as the retval one has become the return type.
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
  for (const expected::Enumeration& expected : expected::kEnumerations) {
    Ref<ITypeInfo> info;
    TypeAt(expected.index, &info);
    const std::string name = NameOf(info.get());
    TypeAttr attr(info.get());
    ASSERT_TRUE(attr) << name;
    ASSERT_EQ(attr->cVars, std::size(expected::kOutcomeNames)) << name;
    EXPECT_EQ(attr->cFuncs, 0) << name;
    for (UINT i = 0; i < std::size(expected::kOutcomeNames); ++i) {
      const std::string where = name + "." + expected::kOutcomeNames[i];
      VARDESC* var = nullptr;
      ASSERT_EQ(info->GetVarDesc(i, &var), S_OK) << where;
      // The numbering starts again in each enumeration, so members at the same position have the
      // same id in both. That is why FindName gives equal ids for NoError above.
      EXPECT_EQ(var->memid, kFirstVariableId + static_cast<MEMBERID>(i)) << where;
      EXPECT_EQ(var->varkind, VAR_CONST) << where;
      EXPECT_EQ(var->wVarFlags, 0) << where;
      EXPECT_EQ(var->elemdescVar.tdesc.vt, VT_INT) << where;
      // Must come before the value is read, since the next two checks go through this pointer.
      ASSERT_NE(var->lpvarValue, nullptr) << where;
      EXPECT_EQ(V_VT(var->lpvarValue), VT_I4) << where;
      // Values rise by one from the enumeration's first: 100 gives 100, 101, 102 and so on. The
      // constant is stored as VT_I4 although the member's declared type is VT_INT.
      EXPECT_EQ(V_I4(var->lpvarValue), expected.first + static_cast<LONG>(i)) << where;
      EXPECT_EQ(NamesOf(info.get(), var->memid),
                std::vector<std::string>{expected::kOutcomeNames[i]})
          << where;
      info->ReleaseVarDesc(var);
    }
  }
}

// 4-byte packing on 32-bit Windows, natural alignment on 64-bit Windows.
TEST_F(TypeLibrary, RecordsHaveTheirFieldsAtThePlatformsOffsets) {
  for (const expected::Record& expected : expected::kRecords) {
    Ref<ITypeInfo> info;
    TypeAt(expected.index, &info);
    const std::string name = NameOf(info.get());
    TypeAttr attr(info.get());
    ASSERT_TRUE(attr) << name;
    EXPECT_EQ(attr->cbSizeInstance, expected.size.On(kPlatform)) << name;
    EXPECT_EQ(attr->cbAlignment, kPlatform.record_alignment) << name;
    EXPECT_EQ(attr->cFuncs, 0) << name;
    // Fatal, so that the index below stays within both the type's fields and the table's.
    ASSERT_EQ(attr->cVars, expected.fields.size()) << name;
    for (UINT i = 0; i < expected.fields.size(); ++i) {
      const expected::Field& field = expected.fields[i];
      const std::string where = name + "." + field.name;
      VARDESC* var = nullptr;
      ASSERT_EQ(info->GetVarDesc(i, &var), S_OK) << where;
      EXPECT_EQ(var->memid, kFirstVariableId + static_cast<MEMBERID>(i)) << where;
      EXPECT_EQ(var->varkind, VAR_PERINSTANCE) << where;
      EXPECT_EQ(var->wVarFlags, 0) << where;
      // Offsets come from the column of this platform because pointer fields such as BSTR are 4 or
      // 8 bytes wide and move whatever follows them.
      EXPECT_EQ(var->oInst, field.offset.On(kPlatform)) << where;
      EXPECT_EQ(Describe(info.get(), var->elemdescVar.tdesc), field.type) << where;
      EXPECT_EQ(NamesOf(info.get(), var->memid), std::vector<std::string>{field.name}) << where;
      info->ReleaseVarDesc(var);
    }
  }
}

// --- the dispatch path -----------------------------------------------------

// A _CdtaTranslator whose members only note which slot was called.
class FakeTranslator final : public _CdtaTranslator {
 public:
  // Borrows the type information without AddRef. The fixture holds the reference until TearDown,
  // after the test body and the object in it are gone.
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
  // The counts are fixed because the object lives on the stack of a test and must not delete
  // itself. QueryInterface can therefore hand out the pointer without counting.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    // The caller releases what it receives, so the borrowed pointer needs a reference of its own
    // before it goes out.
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
    // DispInvoke finds the member by id and flags in the type library and calls through the table
    // of this object at the offset recorded there. A wrong offset, parameter or result type in the
    // file would thus reach another method or garble the result, which the recorded slot and the
    // fixed values reveal.
    return DispInvoke(this, info_, id, flags, params, result, exception, argument_error);
  }

  HRESULT STDMETHODCALLTYPE get_TempFile(BSTR* value) override {
    // Slots count from 0: three of IUnknown and four of IDispatch come first, so the interface's
    // own begin at 7. Each method records its number as a literal, independent of the type
    // library.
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
    // The lookup by IID gives the dispatch view of the dual interface, the one that GetIDsOfNames
    // and DispInvoke work on.
    ASSERT_EQ(library_->GetTypeInfoOfGuid(IID__CdtaTranslator, &info_), S_OK);
  }
  void TearDown() override {
    // TearDown also runs after a failed SetUp, when there may be nothing to release.
    if (info_ != nullptr) info_->Release();
  }

  DISPID IdOf(const wchar_t* name) {
    // A copy, because GetIDsOfNames takes pointers to writable text.
    std::wstring text = name;
    LPOLESTR names[] = {text.data()};
    DISPID id = 0;
    const HRESULT hr = info_->GetIDsOfNames(names, 1, &id);
    // A failure code is returned in place of the id so that a test can compare either with one
    // call. They cannot be confused, since failure codes are negative and the member ids used here
    // are positive.
    return hr == S_OK ? id : static_cast<DISPID>(hr);
  }

  ITypeInfo* info_ = nullptr;
};

TEST_F(DispatchPath, GetIDsOfNamesMapsMembersAndTheNamedArgument) {
  for (const expected::Member& member : expected::kMembers) {
    EXPECT_EQ(IdOf(Wide(member.name).c_str()), member.id) << member.name;
  }
  // Names are matched without regard to case, so both spellings must give the id of the member as
  // declared.
  EXPECT_EQ(IdOf(L"translate"), 0x60030005);
  EXPECT_EQ(IdOf(L"TEMPFILE"), 0x68030003);

  std::wstring method = L"Translate", argument = L"filename";
  LPOLESTR names[] = {method.data(), argument.data()};
  DISPID ids[2] = {};
  // The first name is the member and those after it are its parameters, which are numbered from 0
  // within that member.
  ASSERT_EQ(info_->GetIDsOfNames(names, 2, ids), S_OK);
  EXPECT_EQ(ids[0], 0x60030005);
  EXPECT_EQ(ids[1], 0) << "filename is argument 0 of Translate";

  // FindName does find this name in the library, but as a member of the enumerations; the
  // interface's own lookup must not reach them.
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
  // Ids fall while slots rise among the properties, so an accidental match of the two orders would
  // show. The enumeration arrives as a plain VT_I4, and KillTemp, having no result, leaves the
  // variant VT_EMPTY.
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
    // Equality with a one-element list means that the right method ran, ran once, and no other ran
    // beside it.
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
    // Frees the string that a BSTR property allocated for its caller; for the other types it only
    // resets the variant.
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
    // The id GetIDsOfNames gives for the argument. In the named pass params points to it and
    // counts one named argument; in the positional pass the pointer is null and the count 0, with
    // the same single value in both.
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
    // The caller keeps ownership of the arguments it passes to Invoke, so the string is freed here
    // and not by the callee.
    VariantClear(&argument);
  }
}

TEST_F(DispatchPath, PuttingAPropertyFailsAndCallsNothing) {
  FakeTranslator object(info_);
  for (DISPID id : {0x68030003, 0x68030002, 0x68030001, 0x68030000}) {
    VARIANT value;
    V_VT(&value) = VT_I4;
    V_I4(&value) = 1;
    // A property put passes its value as an argument named DISPID_PROPERTYPUT. The call is thus
    // well formed, and what makes it fail is that the library describes no put function for these
    // ids.
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params = {&value, &put, 1, 1};
    UINT argument_error = 0;
    EXPECT_TRUE(FAILED(object.Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr,
                                     nullptr, &argument_error)))
        << "DISPID " << id;
  }
  // The failures must come before any method is reached, so a put cannot run the getter of the
  // same id.
  EXPECT_TRUE(object.slots.empty());

  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  UINT argument_error = 0;
  EXPECT_EQ(object.Invoke(0x12345, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr,
                          &argument_error),
            DISP_E_MEMBERNOTFOUND);
}

}  // namespace

int main(int argc, char** argv) {
  // Takes gtest's own flags out of the argument list, so the count below is 2 exactly when one
  // path is left.
  testing::InitGoogleTest(&argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: typelib_readback_test PATH-OF-Vemra.tlb [gtest flags]\n");
    return 2;
  }
  // Widens the path char by char, which keeps an ASCII path as it is.
  for (const char* c = argv[1]; *c != '\0'; ++c) g_library_path += static_cast<wchar_t>(*c);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const int result = RUN_ALL_TESTS();
  // Comes after RUN_ALL_TESTS, when each suite's tear-down has released its library, so no COM
  // pointer outlives the apartment.
  CoUninitialize();
  return result;
}
