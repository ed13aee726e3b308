// The Win32 file system where Wine answers as no lab PC does: a copy that
// another program holds open for a moment or for good (a real holder
// process), and, through the table of system calls, the answers of older
// Windows versions and of volumes without file IDs.
// usage: win32_file_system_test [gtest options]
//        win32_file_system_test --hold PATH SHARE MILLISECONDS EVENT
// The second form is the holder: it opens PATH for reading with SHARE
// (r, rw, rwd, or - for none), sets the named EVENT, waits and closes.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/system_calls.hpp"
#include "platform/win32/windows8.hpp"
#include "support/fixtures.hpp"
#include "translator/translator.hpp"

namespace vemra::test {
namespace {

namespace fs = std::filesystem;

DWORD ShareOf(const std::wstring& letters) {
  DWORD share = 0;
  if (letters.find(L'r') != std::wstring::npos) share |= FILE_SHARE_READ;
  if (letters.find(L'w') != std::wstring::npos) share |= FILE_SHARE_WRITE;
  if (letters.find(L'd') != std::wstring::npos) share |= FILE_SHARE_DELETE;
  return share;
}

int Hold(const wchar_t* path, const wchar_t* share, const wchar_t* milliseconds,
         const wchar_t* event) {
  const HANDLE file = CreateFileW(path, GENERIC_READ, ShareOf(share), nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 2;
  const HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, event);
  if (ready == nullptr || !SetEvent(ready)) return 3;
  Sleep(static_cast<DWORD>(std::wcstoul(milliseconds, nullptr, 10)));
  CloseHandle(file);
  return 0;
}

// Another program that holds `path` open with `share` for `milliseconds`
// from its construction on; the destructor waits for it to end.
class Holder {
 public:
  Holder(const fs::path& path, const std::wstring& share, DWORD milliseconds) {
    static int count = 0;
    const std::wstring event =
        L"vemra-holder-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++count);
    const HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, event.c_str());
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(self) + L"\" --hold \"" + path.native() + L"\" " +
                           share + L" " + std::to_wstring(milliseconds) + L" " + event;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const bool started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0,
                                        nullptr, nullptr, &startup, &process) != 0;
    EXPECT_TRUE(started) << "cannot start the holder of " << path.string();
    if (started) {
      CloseHandle(process.hThread);
      process_ = process.hProcess;
      const HANDLE both[] = {ready, process_};
      EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 20000), WAIT_OBJECT_0)
          << "the holder of " << path.string() << " did not open it";
    }
    CloseHandle(ready);
  }
  ~Holder() {
    if (process_ == nullptr) return;
    WaitForSingleObject(process_, 30000);
    DWORD status = 1;
    GetExitCodeProcess(process_, &status);
    EXPECT_EQ(status, 0u) << "the holder failed";
    CloseHandle(process_);
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

 private:
  HANDLE process_ = nullptr;
};

class Win32FileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    for (char& c : name) {
      if (c == '/') c = '-';
    }
    directory_ = fs::current_path() / "win32_file_system" / name;
    if (fs::exists(directory_)) fs::remove_all(directory_);
    fs::create_directories(directory_);
    source_ = directory_ / "run.dat";
    WriteFile(source_, Concat({Encode(SampleExperiment(1)), Hex({1, 2, 3})}));
  }
  void TearDown() override {
    ReplaceSystemCalls(nullptr);
    std::error_code ignored;
    fs::remove_all(directory_, ignored);
  }

  // The names in the directory, the source's among them.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path copy() const { return directory_ / "run.ctmp"; }

  fs::path directory_;
  fs::path source_;
};

// --- A copy or a source that another program holds -------------------------

TEST_F(Win32FileSystemTest, CopyHeldForAMomentIsDeletedAndItsNameFreed) {
  // Scanners and sync agents share deletion; a program that does not is
  // waited for. Either way the name is free for the next translation.
  for (const std::wstring share : {L"rwd", L"r"}) {
    SCOPED_TRACE(std::string(share.begin(), share.end()));
    Translator translator(kCdtaKind);
    ASSERT_TRUE(translator.Translate(source_.native())) << translator.ErrorDescription();
    {
      Holder holder(copy(), share, 200);
      translator.KillTemp();
      EXPECT_EQ(translator.Error(), Outcome::kNoError) << translator.ErrorDescription();
      EXPECT_TRUE(translator.Translate(source_.native())) << translator.ErrorDescription();
      translator.KillTemp();
      EXPECT_EQ(translator.Error(), Outcome::kNoError) << translator.ErrorDescription();
    }
    EXPECT_EQ(Names(), std::vector<std::string>{"run.dat"});
  }
}

TEST_F(Win32FileSystemTest, CopyHeldForGoodIsReportedAndLeftWhereItIs) {
  Translator translator(kCdtaKind);
  ASSERT_TRUE(translator.Translate(source_.native())) << translator.ErrorDescription();
  {
    Holder holder(copy(), L"r", 3000);
    const auto start = std::chrono::steady_clock::now();
    translator.KillTemp();
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(translator.Error(), Outcome::kKillTempError);
    EXPECT_EQ(translator.ErrorDescription(),
              "cannot delete " + copy().string() + ": it is open in another program");
    EXPECT_FALSE(translator.IsTempAlive());
    EXPECT_LT(waited, std::chrono::seconds(1));
    // Said so, and still there: nothing was deleted behind the host's back.
    EXPECT_EQ(Names(), (std::vector<std::string>{"run.ctmp", "run.dat"}));
  }
}

TEST_F(Win32FileSystemTest, SourceHeldForAMomentIsWaitedFor) {
  Translator translator(kCdtaKind);
  {
    Holder holder(source_, L"-", 200);
    EXPECT_TRUE(translator.Translate(source_.native())) << translator.ErrorDescription();
  }
  {
    Holder holder(source_, L"-", 3000);
    translator.KillTemp();
    EXPECT_FALSE(translator.Translate(source_.native()));
    EXPECT_EQ(translator.ErrorDescription(),
              "cannot open " + source_.string() + " for reading: it is open in another program");
  }
}

// --- Answers of other systems, through the table of system calls ------------

// What the stand-ins saw, and how they answer.
struct Seen {
  std::vector<std::pair<ULONG, ULONG>> set_information;  // class, flags
  LONG rename_ex = 0;                                    // 0: accept the Ex class
  LONG disposition_ex = 0;
  int sleeps = 0;
  int pseudo_token_asked = 0;
  std::uint64_t id_high = 0;  // the upper half of every 128-bit file ID
};
Seen seen;

constexpr ULONG kRename = 10;
constexpr ULONG kDisposition = 13;
constexpr ULONG kDispositionEx = 64;
constexpr ULONG kRenameEx = 65;

// Answers the Ex classes as Windows 10 does (through the classic classes,
// which Wine has), or refuses them as `seen` says.
LONG NTAPI SetInformation(HANDLE file, PIO_STATUS_BLOCK status, PVOID information, ULONG size,
                          ULONG kind) {
  const auto real = RealSystemCalls().set_information_file;
  const bool ex = kind == kDispositionEx || kind == kRenameEx;
  const ULONG flags =
      ex ? *static_cast<const ULONG*>(information) : *static_cast<const BOOLEAN*>(information);
  seen.set_information.emplace_back(kind, flags);
  if (kind == kDispositionEx) {
    if (seen.disposition_ex != 0) return seen.disposition_ex;
    BOOLEAN delete_file = (flags & 1) != 0;
    return real(file, status, &delete_file, sizeof delete_file, kDisposition);
  }
  if (kind == kRenameEx) {
    if (seen.rename_ex != 0) return seen.rename_ex;
    std::vector<std::byte> classic(static_cast<const std::byte*>(information),
                                   static_cast<const std::byte*>(information) + size);
    *reinterpret_cast<ULONG*>(classic.data()) = 0;
    *reinterpret_cast<BOOLEAN*>(classic.data()) = (flags & 1) != 0;
    return real(file, status, classic.data(), size, kRename);
  }
  return real(file, status, information, size, kind);
}

VOID WINAPI CountedSleep(DWORD milliseconds) {
  ++seen.sleeps;
  Sleep(milliseconds);
}

BOOL WINAPI NoFileIdInfo(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID into, DWORD size) {
  if (kind == windows8::kFileIdInfo) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return GetFileInformationByHandleEx(file, kind, into, size);
}

// As ReFS answers: 128-bit file IDs, whose lower half (the 64-bit index)
// need not tell two files apart.
BOOL WINAPI LongFileIds(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID into, DWORD size) {
  if (!GetFileInformationByHandleEx(file, kind, into, size)) return FALSE;
  if (kind == windows8::kFileIdInfo) {
    std::memcpy(static_cast<windows8::FileIdInfo*>(into)->file_id + 8, &seen.id_high,
                sizeof seen.id_high);
  }
  return TRUE;
}

HANDLE WINAPI NoOpenById(HANDLE, LPFILE_ID_DESCRIPTOR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD) {
  SetLastError(ERROR_INVALID_PARAMETER);
  return INVALID_HANDLE_VALUE;
}

// Windows 7 knows no pseudo handle for the effective token.
BOOL WINAPI NoPseudoToken(HANDLE token, TOKEN_INFORMATION_CLASS kind, LPVOID into, DWORD size,
                          PDWORD needed) {
  if (token == windows8::CurrentThreadEffectiveToken()) {
    ++seen.pseudo_token_asked;
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return GetTokenInformation(token, kind, into, size, needed);
}

class Win32SystemCallsTest : public Win32FileSystemTest {
 protected:
  void SetUp() override {
    Win32FileSystemTest::SetUp();
    seen = Seen{};
    calls_ = RealSystemCalls();
    calls_.set_information_file = SetInformation;
    calls_.sleep = CountedSleep;
  }
  void Use() { ReplaceSystemCalls(&calls_); }

  // Translate, then KillTemp: both succeed and leave only the source.
  void Cycle() {
    Translator translator(kCdtaKind);
    ASSERT_TRUE(translator.Translate(source_.native())) << translator.ErrorDescription();
    EXPECT_TRUE(fs::exists(copy()));
    translator.KillTemp();
    EXPECT_EQ(translator.Error(), Outcome::kNoError) << translator.ErrorDescription();
    EXPECT_EQ(Names(), std::vector<std::string>{"run.dat"});
  }

  // The classes of the calls made, in order.
  static std::vector<ULONG> Classes() {
    std::vector<ULONG> classes;
    for (const auto& [kind, flags] : seen.set_information) classes.push_back(kind);
    return classes;
  }

  Win32Calls calls_{};
};

TEST_F(Win32SystemCallsTest, PosixSemanticsAreAskedForWhereTheSystemHasThem) {
  Use();
  Cycle();
  // The move into place, then the delete: replace if there, POSIX semantics.
  EXPECT_EQ(seen.set_information,
            (std::vector<std::pair<ULONG, ULONG>>{{kRenameEx, 0x3}, {kDispositionEx, 0x3}}));
  // Nothing held the file: no pause.
  EXPECT_EQ(seen.sleeps, 0);
}

TEST_F(Win32SystemCallsTest, TheClassicFormsRunWhereTheExClassesAreRefused) {
  // Windows before 10 1709, Wine 8, FAT and SMB.
  for (const LONG refusal : {0xC0000002, 0xC0000003, 0xC000000D, 0xC00000BB}) {
    SCOPED_TRACE(refusal);
    seen = Seen{};
    seen.rename_ex = refusal;
    seen.disposition_ex = refusal;
    Use();
    Cycle();
    EXPECT_EQ(Classes(), (std::vector<ULONG>{kRenameEx, kRename, kDispositionEx, kDisposition}));
  }
}

TEST_F(Win32SystemCallsTest, AnyOtherAnswerToTheExClassesIsAFailure) {
  seen.rename_ex = static_cast<LONG>(0xC0000022);  // access denied
  Use();
  Translator translator(kCdtaKind);
  EXPECT_FALSE(translator.Translate(source_.native()));
  EXPECT_EQ(translator.ErrorDescription().rfind("cannot move the copy ", 0), 0u)
      << translator.ErrorDescription();
  EXPECT_EQ(Names(), std::vector<std::string>{"run.dat"});  // the staged file went with it
}

TEST_F(Win32SystemCallsTest, AMoveRefusedOntoAFileWeMayDeleteIsTakenForAHeldOne) {
  // Windows refuses to replace a file that another program holds open with
  // access denied, as it refuses a read-only file; Wine replaces both.
  struct Case {
    DWORD attributes;
    const char* why;
    int sleeps;
  };
  for (const Case& row : {Case{FILE_ATTRIBUTE_NORMAL, " is open in another program", 6},
                          Case{FILE_ATTRIBUTE_READONLY, "Access denied", 0}}) {
    SCOPED_TRACE(row.why);
    seen = Seen{};
    seen.rename_ex = static_cast<LONG>(0xC0000022);  // access denied
    Use();
    WriteFile(copy(), Hex({1}));
    ASSERT_TRUE(SetFileAttributesW(copy().c_str(), row.attributes));
    Translator translator(kCdtaKind);
    EXPECT_FALSE(translator.Translate(source_.native()));
    const std::string& text = translator.ErrorDescription();
    EXPECT_EQ(text.rfind("cannot move the copy ", 0), 0u) << text;
    EXPECT_NE(text.find(" to " + copy().string() + ": "), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - std::strlen(row.why)), row.why) << text;
    EXPECT_EQ(seen.sleeps, row.sleeps);
    SetFileAttributesW(copy().c_str(), FILE_ATTRIBUTE_NORMAL);
    fs::remove(copy());
  }
}

TEST_F(Win32SystemCallsTest, WithoutFileIdInfoTheIndexTellsTheCopy) {
  calls_.get_information_by_handle_ex = NoFileIdInfo;
  Use();
  Cycle();
  // A moved copy is still found on its volume, by its 64-bit index.
  Translator translator(kCdtaKind);
  ASSERT_TRUE(translator.Translate(source_.native())) << translator.ErrorDescription();
  fs::rename(copy(), directory_ / "moved.ctmp");
  translator.KillTemp();
  EXPECT_EQ(translator.Error(), Outcome::kKillTempError);
  EXPECT_TRUE(fs::exists(directory_ / "moved.ctmp"));
}

TEST_F(Win32SystemCallsTest, WhereIdsAreLongerThanTheIndexTheWholeIdTellsTheCopy) {
  calls_.get_information_by_handle_ex = LongFileIds;
  calls_.open_file_by_id = NoOpenById;
  seen.id_high = 1;
  Use();
  Translator translator(kCdtaKind);
  ASSERT_TRUE(translator.Translate(source_.native())) << translator.ErrorDescription();
  // The file at the copy's name now shares only its index and creation
  // time: another program's file, which is never deleted.
  seen.id_high = 2;
  translator.KillTemp();
  EXPECT_FALSE(translator.IsTempAlive());
  EXPECT_TRUE(fs::exists(copy()));
}

TEST_F(Win32SystemCallsTest, WithoutThePseudoTokenTheTokenIsOpened) {
  calls_.get_token_information = NoPseudoToken;
  Use();
  Cycle();
  EXPECT_GE(seen.pseudo_token_asked, 1);
}

TEST_F(Win32SystemCallsTest, WithoutFileIdsAMovedCopyIsLeftAndCountsAsGone) {
  // FAT and SMB open no file by its ID: a copy moved away cannot be told
  // from one deleted. Nothing is deleted either way.
  calls_.open_file_by_id = NoOpenById;
  Use();
  Cycle();
  Translator translator(kCdtaKind);
  ASSERT_TRUE(translator.Translate(source_.native())) << translator.ErrorDescription();
  const Bytes copied = ReadFile(copy());
  fs::rename(copy(), directory_ / "moved.ctmp");
  translator.KillTemp();
  EXPECT_EQ(translator.Error(), Outcome::kNoError) << translator.ErrorDescription();
  EXPECT_FALSE(translator.IsTempAlive());
  EXPECT_EQ(ReadFile(directory_ / "moved.ctmp"), copied);
}

}  // namespace
}  // namespace vemra::test

int wmain(int argc, wchar_t** argv) {
  if (argc >= 2 && std::wcscmp(argv[1], L"--hold") == 0) {
    return argc == 6 ? vemra::test::Hold(argv[2], argv[3], argv[4], argv[5]) : 4;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
