// What an open source tells through the native file system of a writer busy
// on it: its size and change time now against those at the open, and, on
// Windows, whether any handle may write it.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/file_system.hpp"
#include "support/fixtures.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

namespace vemra::test {
namespace {

TEST(SourceState, AnAppendShowsInTheSizeNowAndInTheChangeTime) {
  TempDir dir;
  const Path path = dir / "run.dat";
  WriteFile(path, Bytes(100, std::byte{1}));
  FileSystem& files = NativeFileSystem();
  const std::unique_ptr<File> source = files.OpenSource(path);
  const std::int64_t at_open = source->ChangeTimeAtOpen();
  EXPECT_NE(at_open, 0);
  EXPECT_EQ(source->ChangeTime(), at_open);
  EXPECT_EQ(source->SizeNow(), 100u);
  // Later than a tick of the clock that stamps change times.
  files.Pause(30'000'000);
  {
    std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::app);
    out.write("0123456789", 10);
  }
  EXPECT_EQ(source->Size(), 100u) << "the size at the open";
  EXPECT_EQ(source->SizeNow(), 110u);
  EXPECT_EQ(source->ChangeTimeAtOpen(), at_open);
  EXPECT_GT(source->ChangeTime(), at_open);
}

#ifdef _WIN32
// Another program's handle on the source, as it opened it; whether the
// source then counts as held for writing. A mapped view for writing keeps
// the file writable after its handle is closed.
TEST(SourceState, HandlesThatMayWriteAreTold) {
  struct Case {
    const char* what;
    DWORD access;  // 0: no other handle
    bool mapped;   // a view mapped for writing, the handle closed after
    bool held;
  };
  const Case cases[] = {
      {"no other handle", 0, false, false},
      {"a reader", GENERIC_READ, false, false},
      {"a writer", GENERIC_WRITE, false, true},
      {"an appender", FILE_APPEND_DATA, false, true},
      {"a view mapped for writing", GENERIC_READ | GENERIC_WRITE, true, true},
  };
  TempDir dir;
  const Path path = dir / "run.dat";
  WriteFile(path, Bytes(4096, std::byte{1}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HANDLE other = INVALID_HANDLE_VALUE;
    HANDLE mapping = nullptr;
    void* view = nullptr;
    if (c.access != 0) {
      other = CreateFileW(path.c_str(), c.access,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      ASSERT_NE(other, INVALID_HANDLE_VALUE) << GetLastError();
    }
    if (c.mapped) {
      mapping = CreateFileMappingW(other, nullptr, PAGE_READWRITE, 0, 0, nullptr);
      ASSERT_NE(mapping, nullptr) << GetLastError();
      view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0);
      ASSERT_NE(view, nullptr) << GetLastError();
      CloseHandle(mapping);
      CloseHandle(std::exchange(other, INVALID_HANDLE_VALUE));
    }
    const std::unique_ptr<File> source = NativeFileSystem().OpenSource(path);
    EXPECT_EQ(source->HeldForWriting(), c.held);
    // Asking keeps no writer out: one can open the file right after.
    const HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(writer, INVALID_HANDLE_VALUE) << GetLastError();
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    source->Close();
    if (view != nullptr) UnmapViewOfFile(view);
    if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
  }
}
#endif

}  // namespace
}  // namespace vemra::test
