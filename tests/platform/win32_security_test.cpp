// Copying a source's access list where the volume keeps lists: a file system
// that cannot keep one is let go, but a refusal still fails the copy, which
// must never admit more than its source.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/file_system.hpp"
#include "platform/win32/security.hpp"

namespace vemra {
namespace {

namespace fs = std::filesystem;

class Owned {
 public:
  explicit Owned(HANDLE handle) : handle_(handle) {}
  ~Owned() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

TEST(Win32Security, RefusalToSetTheListFailsTheCopy) {
  const fs::path dir = fs::temp_directory_path() / "vemra-security-test";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path source_path = dir / "run.dat";
  std::ofstream(source_path) << "data";
  const fs::path copy_path = dir / "run.ctmp";
  {
    const Owned source(CreateFileW(source_path.c_str(), READ_CONTROL, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, 0, nullptr));
    ASSERT_NE(source.get(), INVALID_HANDLE_VALUE);
    // Open without WRITE_DAC: setting its list is refused (access denied).
    const Owned copy(
        CreateFileW(copy_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    ASSERT_NE(copy.get(), INVALID_HANDLE_VALUE);
    std::vector<std::byte> maker;
    try {
      CopyPermissions(source.get(), source_path.native(), copy.get(), copy_path.native(), maker);
      ADD_FAILURE() << "a refused access list was let go";
    } catch (const FileError& error) {
      EXPECT_NE(std::string(error.what()).find("cannot set the permissions of"), std::string::npos)
          << error.what();
    }
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vemra
