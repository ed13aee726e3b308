// Reads Vemra.dll as a file and checks what the loader and the platform see:
// a DLL of this program's platform (x86 or x64), the four exports with their
// ordinals, imports from system DLLs only, the embedded type library, the
// interface-id resources and the version block.
// usage: module_check_test PATH-OF-Vemra.tlb [gtest flags]; the module is
// the Vemra.dll beside this program.
#include <Vemra.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "component/version_info.h"
#include "support/fixtures.hpp"
#include "windows/com_support.hpp"

namespace vemra::test {
namespace {

// Parses the module straight from its bytes: Module() reads the DLL once, and PeFile finds the
// headers and turns the addresses stored in the image into file offsets through the section table.
// The tests walk the export, import and resource directories with those reads. FindResources
// collects resource leaves, which are compared with the type library, the interface ids and the
// version values; ParseVersionNode unpacks the version block into a tree first. A last test asks
// the platform for the same version strings. Malformed data throws. main must fill this path
// before the tests run.
std::wstring g_typelib_path;

// A PE image as bytes, with bounds-checked reads by file offset or by RVA.
class PeFile {
 public:
  // Follows the chain of headers from byte 0: the DOS header gives the offset of the NT headers,
  // and those give the place and length of the section table. A break in the chain throws, so a
  // constructed PeFile has its headers and sections complete.
  explicit PeFile(Bytes bytes) : bytes_(std::move(bytes)) {
    const auto dos = Read<IMAGE_DOS_HEADER>(0);
    if (dos.e_magic != IMAGE_DOS_SIGNATURE) throw std::runtime_error("no MZ signature at byte 0");
    // e_lfanew is signed. A negative value becomes a huge offset here, which the bounds check in
    // Read turns away.
    nt_offset_ = static_cast<std::size_t>(dos.e_lfanew);
    nt_ = Read<IMAGE_NT_HEADERS>(nt_offset_);
    if (nt_.Signature != IMAGE_NT_SIGNATURE) {
      throw std::runtime_error("no PE signature at byte " + std::to_string(nt_offset_));
    }
    // The file states the size of its optional header, so the section table is found from that and
    // not from this program's struct. With 24 bytes before the optional header and a size of 240,
    // the table starts 264 bytes after the signature.
    const std::size_t sections = nt_offset_ + offsetof(IMAGE_NT_HEADERS, OptionalHeader) +
                                 nt_.FileHeader.SizeOfOptionalHeader;
    for (std::size_t i = 0; i < nt_.FileHeader.NumberOfSections; ++i) {
      sections_.push_back(Read<IMAGE_SECTION_HEADER>(sections + i * sizeof(IMAGE_SECTION_HEADER)));
    }
  }

  const IMAGE_NT_HEADERS& headers() const { return nt_; }
  // The index is one of the IMAGE_DIRECTORY_ENTRY_ constants. A VirtualAddress of 0 in the result
  // means the image has no such directory, so callers test it before reading. The reference lives
  // as long as this object.
  const IMAGE_DATA_DIRECTORY& Directory(int index) const {
    return nt_.OptionalHeader.DataDirectory[index];
  }

  template <class T>
  T Read(std::size_t offset) const {
    // Subtracting only after the first test keeps the sum of offset and size from wrapping round.
    // In a file of 100 bytes, a 4-byte read at 98 has 2 bytes left and throws.
    if (offset > bytes_.size() || bytes_.size() - offset < sizeof(T)) {
      throw std::out_of_range("read of " + std::to_string(sizeof(T)) + " bytes at byte " +
                              std::to_string(offset) + " passes the end of the file");
    }
    T value;
    // Copying lets the value sit at any alignment in the file; T must be a plain structure without
    // pointers or constructors of its own.
    std::memcpy(&value, bytes_.data() + offset, sizeof(T));
    return value;
  }
  template <class T>
  T ReadRva(std::uint32_t rva) const {
    // Only the first byte's address is mapped; the rest is read on from there in the file, so the
    // value has to lie within one section.
    return Read<T>(OffsetOf(rva));
  }
  std::string StringAt(std::uint32_t rva) const {
    std::string text;
    // The address is mapped once and each character is then read with its own bounds check, so a
    // string without a terminator ends in an exception at the end of the file.
    for (std::size_t offset = OffsetOf(rva);; ++offset) {
      const char c = Read<char>(offset);
      if (c == '\0') return text;
      text += c;
    }
  }
  Bytes BytesAt(std::uint32_t rva, std::uint32_t size) const {
    const std::size_t offset = OffsetOf(rva);
    if (offset > bytes_.size() || bytes_.size() - offset < size) {
      throw std::out_of_range("data at RVA " + std::to_string(rva) + " passes the end");
    }
    return Bytes(bytes_.begin() + static_cast<std::ptrdiff_t>(offset),
                 bytes_.begin() + static_cast<std::ptrdiff_t>(offset + size));
  }

  // An RVA is an address relative to the loaded image, where sections lie at other distances than
  // in the file. For a section with VirtualAddress 0x1000 and PointerToRawData 0x400, RVA 0x1234
  // gives offset 0x634. An address outside the sections, such as one in the headers, throws.
  std::size_t OffsetOf(std::uint32_t rva) const {
    for (const IMAGE_SECTION_HEADER& section : sections_) {
      if (rva >= section.VirtualAddress &&
          rva <
              section.VirtualAddress + std::max(section.Misc.VirtualSize, section.SizeOfRawData)) {
        return section.PointerToRawData + (rva - section.VirtualAddress);
      }
    }
    throw std::out_of_range("RVA " + std::to_string(rva) + " is in no section");
  }

 private:
  Bytes bytes_;
  std::size_t nt_offset_ = 0;
  IMAGE_NT_HEADERS nt_{};
  std::vector<IMAGE_SECTION_HEADER> sections_;
};

const PeFile& Module() {
  // Read on first use and shared by the tests. If the constructor throws, the static stays
  // uninitialised and the next call tries again.
  static const PeFile file(ReadFile(ProgramDirectory() + L"Vemra.dll"));
  return file;
}

// IMAGE_NT_HEADERS is the form of this program's platform, which the module
// must share.
TEST(ModuleFile, IsADllOfThisPlatform) {
  const IMAGE_NT_HEADERS& headers = Module().headers();
#ifdef _WIN64
  // Machine has the same offset in both header forms, so a module of the other platform still
  // shows up here as a plain mismatch.
  EXPECT_EQ(headers.FileHeader.Machine, IMAGE_FILE_MACHINE_AMD64);
  EXPECT_EQ(headers.OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR64_MAGIC);
#else
  EXPECT_EQ(headers.FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
  EXPECT_EQ(headers.OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR32_MAGIC);
#endif
  EXPECT_NE(headers.FileHeader.Characteristics & IMAGE_FILE_DLL, 0);
}

TEST(ModuleFile, ExportsTheFiveEntryPointsByNameWithOrdinalsOneToFive) {
  const PeFile& file = Module();
  const IMAGE_DATA_DIRECTORY& directory = file.Directory(IMAGE_DIRECTORY_ENTRY_EXPORT);
  ASSERT_NE(directory.VirtualAddress, 0u) << "no export directory";
  const auto exports = file.ReadRva<IMAGE_EXPORT_DIRECTORY>(directory.VirtualAddress);
  EXPECT_EQ(file.StringAt(exports.Name), "Vemra.dll");
  EXPECT_EQ(exports.NumberOfFunctions, 5u);

  std::map<std::string, DWORD> ordinals;
  for (DWORD i = 0; i < exports.NumberOfNames; ++i) {
    const auto name = file.ReadRva<DWORD>(exports.AddressOfNames + 4 * i);
    const auto index = file.ReadRva<WORD>(exports.AddressOfNameOrdinals + 2 * i);
    const auto address = file.ReadRva<DWORD>(exports.AddressOfFunctions + 4 * index);
    EXPECT_NE(address, 0u) << file.StringAt(name);
    ordinals[file.StringAt(name)] = exports.Base + index;
  }
  const std::map<std::string, DWORD> expected = {{"DllCanUnloadNow", 1},
                                                 {"DllGetClassObject", 2},
                                                 {"DllRegisterServer", 3},
                                                 {"DllUnregisterServer", 4},
                                                 {"DllInstall", 5}};
  EXPECT_EQ(ordinals, expected);
}

bool IsSystemDll(std::string name) {
  // DLL names in an import table may be in either case. The cast to unsigned char is needed
  // because tolower is undefined for negative values.
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static const char* const kAllowed[] = {"kernel32.dll", "advapi32.dll", "ole32.dll",
                                         "oleaut32.dll", "user32.dll",   "msvcrt.dll"};
  for (const char* allowed : kAllowed) {
    if (name == allowed) return true;
  }
  // True only for a match at position 0, so this accepts the prefix of the API set names and not
  // the same text further on.
  return name.rfind("api-ms-win-", 0) == 0;
}

TEST(ModuleFile, ImportsFromSystemDllsOnly) {
  const PeFile& file = Module();
  const IMAGE_DATA_DIRECTORY& directory = file.Directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
  ASSERT_NE(directory.VirtualAddress, 0u) << "no import directory";
  std::vector<std::string> names;
  for (std::uint32_t rva = directory.VirtualAddress;; rva += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
    const auto descriptor = file.ReadRva<IMAGE_IMPORT_DESCRIPTOR>(rva);
    // The import table has no count; a descriptor with zeros ends it.
    if (descriptor.Name == 0) break;
    names.push_back(file.StringAt(descriptor.Name));
  }
  EXPECT_FALSE(names.empty());
  for (const std::string& name : names) EXPECT_TRUE(IsSystemDll(name)) << "imports " << name;
  // Delay-loaded DLLs are listed in a directory of their own, which the loop above does not visit.
  EXPECT_EQ(file.Directory(IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT).VirtualAddress, 0u)
      << "delay-loaded imports";
}

// One leaf of the resource tree: its language and data.
struct Resource {
  WORD language;
  Bytes data;
};

// The resources of a type (by name or by number) and number id, each language.
std::vector<Resource> FindResources(const std::wstring& type_name, WORD type_id, WORD id) {
  const PeFile& file = Module();
  const std::uint32_t base = file.Directory(IMAGE_DIRECTORY_ENTRY_RESOURCE).VirtualAddress;
  if (base == 0) throw std::runtime_error("no resource directory");
  // The entries of the directory at `offset` from the resource section start.
  auto entries = [&](std::uint32_t offset) {
    const auto directory = file.ReadRva<IMAGE_RESOURCE_DIRECTORY>(base + offset);
    std::vector<IMAGE_RESOURCE_DIRECTORY_ENTRY> out;
    // Named entries and numbered ones follow each other in a single array, so one count covers
    // both.
    const unsigned count = directory.NumberOfNamedEntries + directory.NumberOfIdEntries;
    for (unsigned i = 0; i < count; ++i) {
      out.push_back(file.ReadRva<IMAGE_RESOURCE_DIRECTORY_ENTRY>(
          static_cast<std::uint32_t>(base + offset + sizeof(IMAGE_RESOURCE_DIRECTORY) +
                                     i * sizeof(IMAGE_RESOURCE_DIRECTORY_ENTRY))));
    }
    return out;
  };
  auto matches = [&](const IMAGE_RESOURCE_DIRECTORY_ENTRY& entry, const std::wstring& name,
                     WORD number) {
    // A numbered entry matches only when no name was asked for, so a named type is never confused
    // with the number passed beside it.
    if (!entry.NameIsString) return name.empty() && entry.Id == number;
    // The name is a 16-bit length followed by that many UTF-16 units, with no terminator; the text
    // therefore starts 2 bytes in.
    const std::uint32_t at = base + entry.NameOffset;
    std::wstring text;
    const auto length = file.ReadRva<WORD>(at);
    for (WORD i = 0; i < length; ++i)
      text += static_cast<wchar_t>(file.ReadRva<WORD>(at + 2 + 2 * i));
    return !name.empty() && text == name;
  };

  std::vector<Resource> found;
  for (const auto& type : entries(0)) {
    if (!type.DataIsDirectory || !matches(type, type_name, type_id)) continue;
    for (const auto& name : entries(type.OffsetToDirectory)) {
      if (!name.DataIsDirectory || !matches(name, L"", id)) continue;
      for (const auto& language : entries(name.OffsetToDirectory)) {
        // Two kinds of address meet here: the language entry holds an offset from the resource
        // base, but the data entry it leads to holds an RVA, so base is not added again in the
        // next line.
        const auto data = file.ReadRva<IMAGE_RESOURCE_DATA_ENTRY>(base + language.OffsetToData);
        found.push_back({language.Id, file.BytesAt(data.OffsetToData, data.Size)});
      }
    }
  }
  return found;
}

TEST(ModuleFile, EmbedsTheGeneratedTypeLibraryAsTypelibOneNeutral) {
  const std::vector<Resource> typelib = FindResources(L"TYPELIB", 0, 1);
  ASSERT_EQ(typelib.size(), 1u) << "TYPELIB 1 in one language";
  EXPECT_EQ(typelib[0].language, MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));
  const Bytes generated = ReadFile(g_typelib_path);
  ASSERT_FALSE(generated.empty()) << "cannot read " << Utf8(g_typelib_path);
  EXPECT_TRUE(typelib[0].data == generated)
      << "TYPELIB 1 (" << typelib[0].data.size() << " bytes) is not " << Utf8(g_typelib_path)
      << " (" << generated.size() << " bytes)";
}

TEST(ModuleFile, CarriesEachInterfaceIdAsANeutralResource) {
  const struct {
    const wchar_t* type;
    const IID* iid;
  } expected[] = {{L"_IID_CDTATRANSLATOR", &IID__CdtaTranslator},
                  {L"_IID_MDTATRANSLATOR", &IID__MdtaTranslator}};
  for (const auto& [type, iid] : expected) {
    const std::vector<Resource> found = FindResources(type, 0, 1);
    ASSERT_EQ(found.size(), 1u) << Utf8(type) << " 1 in one language";
    EXPECT_EQ(found[0].language, MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL)) << Utf8(type);
    // The expected resource is 20 bytes: the size 16 as a little-endian 32-bit number, then the id
    // as it lies in memory. The vector starts zeroed, so setting the first byte completes the
    // number.
    Bytes want(4 + sizeof(IID));
    want[0] = std::byte{16};
    std::memcpy(want.data() + 4, iid, sizeof(IID));
    EXPECT_TRUE(found[0].data == want) << Utf8(type) << " does not hold 16 and " << GuidText(*iid);
  }
}

// A node of the version block: a key, its value and its children.
struct VersionNode {
  std::wstring key;
  // 1 marks a text value, whose length the block counts in UTF-16 units; otherwise the length is
  // in bytes.
  WORD type = 0;
  Bytes value;
  std::vector<VersionNode> children;

  // Joins byte pairs, low byte first, up to the first null or the end of the value, so a
  // terminator or padding inside the value does not reach the comparison.
  std::wstring Text() const {
    std::wstring text;
    for (std::size_t i = 0; i + 1 < value.size(); i += 2) {
      const auto c = static_cast<wchar_t>(std::to_integer<unsigned>(value[i]) |
                                          std::to_integer<unsigned>(value[i + 1]) << 8);
      if (c == L'\0') break;
      text += c;
    }
    return text;
  }
};

// Rounds up to a multiple of 4: 38 becomes 40, and 40 stays.
std::size_t Align4(std::size_t offset) { return (offset + 3) & ~std::size_t{3}; }

WORD Word(const Bytes& bytes, std::size_t offset) {
  if (offset + 2 > bytes.size()) {
    throw std::out_of_range("version block ends before byte " + std::to_string(offset + 2));
  }
  return static_cast<WORD>(std::to_integer<unsigned>(bytes[offset]) |
                           std::to_integer<unsigned>(bytes[offset + 1]) << 8);
}

// A node is three words (length, value length, type), a null-terminated key, the value and the
// children, with value and children aligned to 4 bytes from the block's start. For the root, the
// 15-character key ends at 36, its terminator at 38, the value starts at 40, and a 52-byte value
// puts the first child at 92.
VersionNode ParseVersionNode(const Bytes& bytes, std::size_t start) {
  VersionNode node;
  const WORD length = Word(bytes, start);
  const WORD value_length = Word(bytes, start + 2);
  node.type = Word(bytes, start + 4);
  std::size_t at = start + 6;
  // Leaves `at` on the terminator, which the next line steps over before aligning.
  for (WORD c; (c = Word(bytes, at)) != 0; at += 2) node.key += static_cast<wchar_t>(c);
  at = Align4(at + 2);
  const std::size_t value_size = node.type == 1 ? value_length * 2u : value_length;
  if (at + value_size > bytes.size()) {
    throw std::out_of_range("value of " + Utf8(node.key) + " passes the end of the block");
  }
  node.value.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                    bytes.begin() + static_cast<std::ptrdiff_t>(at + value_size));
  at = Align4(at + value_size);
  // The node's length covers its children, so they fill the rest of it. The recursive call does
  // not report where it ended; the step uses the child's own length word, which leaves out the
  // padding after it, hence the alignment.
  while (at < start + length) {
    node.children.push_back(ParseVersionNode(bytes, at));
    at = Align4(at + Word(bytes, at));
  }
  return node;
}

TEST(ModuleFile, VersionBlockHoldsExactlyTheReleaseValues) {
  // The empty name makes the lookup go by the number 16.
  const std::vector<Resource> version = FindResources(L"", 16 /* RT_VERSION */, 1);
  ASSERT_EQ(version.size(), 1u) << "version resource 1 in one language";
  EXPECT_EQ(version[0].language, VEMRA_VERSION_LANGUAGE);
  const VersionNode root = ParseVersionNode(version[0].data, 0);
  EXPECT_EQ(root.key, L"VS_VERSION_INFO");

  ASSERT_EQ(root.value.size(), sizeof(VS_FIXEDFILEINFO));
  VS_FIXEDFILEINFO fixed;
  std::memcpy(&fixed, root.value.data(), sizeof fixed);
  // The fixed block packs two 16-bit parts into each 32-bit field, the more significant part in
  // the upper half: 1 and 2 would give 0x00010002.
  const DWORD high = VEMRA_FIXED_VERSION_MAJOR << 16 | VEMRA_FIXED_VERSION_MINOR;
  const DWORD low = VEMRA_FIXED_VERSION_BUILD << 16 | VEMRA_FIXED_VERSION_REVISION;
  EXPECT_EQ(fixed.dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed.dwFileVersionMS, high);
  EXPECT_EQ(fixed.dwFileVersionLS, low);
  EXPECT_EQ(fixed.dwProductVersionMS, high);
  EXPECT_EQ(fixed.dwProductVersionLS, low);
  EXPECT_EQ(fixed.dwFileFlagsMask, 0u);
  EXPECT_EQ(fixed.dwFileFlags, 0u);
  EXPECT_EQ(fixed.dwFileOS, static_cast<DWORD>(VOS__WINDOWS32));
  EXPECT_EQ(fixed.dwFileType, static_cast<DWORD>(VFT_DLL));
  EXPECT_EQ(fixed.dwFileSubtype, 0u);
  EXPECT_EQ(fixed.dwFileDateMS, 0u);
  EXPECT_EQ(fixed.dwFileDateLS, 0u);

  // The children are taken by position below, so their order counts as well as their number.
  ASSERT_EQ(root.children.size(), 2u);
  const VersionNode& strings = root.children[0];
  EXPECT_EQ(strings.key, L"StringFileInfo");
  ASSERT_EQ(strings.children.size(), 1u) << "one string table";
  const VersionNode& table = strings.children[0];
  EXPECT_EQ(Utf8(table.key), VEMRA_VERSION_TABLE);
  // A vector of pairs, unlike a map, also shows a changed order or a repeated key.
  std::vector<std::pair<std::string, std::string>> entries;
  for (const VersionNode& entry : table.children) {
    entries.emplace_back(Utf8(entry.key), Utf8(entry.Text()));
  }
// The string list is a macro that applies another macro to each key and value. Here each pair
// becomes an initialiser; the platform test below expands the same list into checks.
#define VEMRA_EXPECTED_ENTRY(key, value) {key, value},
  const std::vector<std::pair<std::string, std::string>> expected = {
      VEMRA_VERSION_STRINGS(VEMRA_EXPECTED_ENTRY)};
#undef VEMRA_EXPECTED_ENTRY
  EXPECT_EQ(entries, expected);

  const VersionNode& variables = root.children[1];
  EXPECT_EQ(variables.key, L"VarFileInfo");
  ASSERT_EQ(variables.children.size(), 1u);
  EXPECT_EQ(variables.children[0].key, L"Translation");
  // Two words, the language and then the code page, both checked against the release constants.
  const Bytes translation = variables.children[0].value;
  ASSERT_EQ(translation.size(), 4u);
  EXPECT_EQ(Word(translation, 0), VEMRA_VERSION_LANGUAGE);
  EXPECT_EQ(Word(translation, 2), VEMRA_VERSION_CODEPAGE);
}

TEST(ModuleFile, PlatformReadsTheVersionStrings) {
  const std::wstring path = ProgramDirectory() + L"Vemra.dll";
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  ASSERT_NE(size, 0u) << "no version information in " << Utf8(path);
  std::vector<char> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));
  auto query = [&](const std::string& key) {
    // The string table is addressed by its key, which must be the same text that the parsed block
    // was checked for above.
    const std::string sub = std::string("\\StringFileInfo\\") + VEMRA_VERSION_TABLE + "\\" + key;
    const std::wstring wide(sub.begin(), sub.end());
    void* value = nullptr;
    UINT length = 0;
    // On success `value` points into `block`, so the text is copied out before returning. A
    // missing key gives a visible marker, which fails the comparison for that key alone.
    if (!VerQueryValueW(block.data(), wide.c_str(), &value, &length)) return std::string("(none)");
    const auto* text = static_cast<const wchar_t*>(value);
    // The length may include the terminator; the bounded search drops it without reading past the
    // value.
    return Utf8(std::wstring(text, length == 0 ? 0 : wcsnlen(text, length)));
  };
#define VEMRA_QUERY_ENTRY(key, value) EXPECT_EQ(query(key), value) << key;
  VEMRA_VERSION_STRINGS(VEMRA_QUERY_ENTRY)
#undef VEMRA_QUERY_ENTRY
}

}  // namespace
}  // namespace vemra::test

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // GoogleTest has already taken its own flags out of argc and argv, so just the program name and
  // the path may remain.
  if (argc != 2) {
    std::fprintf(stderr, "usage: module_check_test PATH-OF-Vemra.tlb [gtest flags]\n");
    return 2;
  }
  const std::string path = argv[1];
  vemra::test::g_typelib_path.assign(path.begin(), path.end());
  return RUN_ALL_TESTS();
}
