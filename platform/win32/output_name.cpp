/*
 * Finds out where an output name really leads before anything is written there. The name of a
 * device is opened at once and comes back as a stream with an empty path. A file comes back as a
 * path without a stream: the name as given, or the final name of the file that its links end at. A
 * name that leads to a directory, to a missing target or to something that is not a disk file is
 * refused with a FileError. The handle used to follow a file's name is closed on return, so that
 * answer holds nothing open.
 */
#include "platform/output_name.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_system.hpp"
#include "platform/win32/device_name.hpp"
#include "platform/win32/path_form.hpp"
#include "platform/win32/system_message.hpp"
#include "platform/win32/unique_handle.hpp"

namespace vemra {
namespace {

[[noreturn]] void Refuse(const Path& output, const std::string& why) {
  throw FileError("cannot write the output " + DisplayPath(output) + ": " + why);
}

class Win32OutputStream final : public OutputStream {
 public:
  Win32OutputStream(HANDLE handle, Path path) : handle_(handle), path_(std::move(path)) {}

  void Write(std::span<const std::byte> bytes) override {
    while (!bytes.empty()) {
      // WriteFile counts in a DWORD, so a size_t is cut into pieces of at most 1 MiB before the
      // cast. The span then moves on by what was written, so a short write continues where it
      // stopped.
      const DWORD size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
      DWORD written = 0;
      if (!WriteFile(handle_.get(), bytes.data(), size, &written, nullptr)) {
        ThrowSystemFailure("write the output", path_, GetLastError());
      }
      bytes = bytes.subspan(written);
    }
  }

  void Close() override {
    // The handle is given up even when closing fails, so the destructor does not close it again.
    // The failure is reported here, while the destructor would drop it.
    if (!handle_.Close()) {
      ThrowSystemFailure("close the output", path_, GetLastError());
    }
  }

 private:
  UniqueHandle handle_;
  Path path_;
};

// The full name of the file a handle is open on, in its \\?\ form.
Path FinalName(HANDLE file, const Path& output) {
  std::vector<wchar_t> final(MAX_PATH);
  for (;;) {
    const DWORD length =
        GetFinalPathNameByHandleW(file, final.data(), static_cast<DWORD>(final.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) ThrowSystemFailure("follow the output", output, GetLastError());
    // A result below the buffer's size is the length without the terminator; a larger one is the
    // room needed. A name of 300 characters does not fit the first 260, so the buffer grows and
    // the call is repeated.
    if (length < final.size()) return Path(final.data(), length);
    final.resize(length + 1);
  }
}

Path FullName(const Path& path) {
  std::vector<wchar_t> full(MAX_PATH);
  for (;;) {
    const DWORD length =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    // Not a failure: the result only serves the comparison in FindOutput, where a mismatch just
    // selects the final name.
    if (length == 0) return path;
    if (length < full.size()) return Path(full.data(), length);
    full.resize(length + 1);
  }
}

// Whether a \\?\ name and a full name are one name, letters in any case.
bool SameName(PathView final, PathView full) {
  const PathView verbatim = L"\\\\?\\";
  const PathView share = L"UNC\\";
  Path plain(final);
  if (final.starts_with(verbatim)) {
    plain = Path(final.substr(verbatim.size()));
    // "\\?\UNC\server\share\a" becomes "\\server\share\a", and "\\?\C:\a" becomes "C:\a", the
    // forms that FullName gives.
    if (PathView(plain).starts_with(share)) plain = L"\\\\" + plain.substr(share.size());
  }
  return CompareStringOrdinal(plain.data(), static_cast<int>(plain.size()), full.data(),
                              static_cast<int>(full.size()), TRUE) == CSTR_EQUAL;
}

bool IsMissing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

}  // namespace

OutputPlace FindOutput(const Path& output) {
  if (NamesDevice(output)) {
    // CON, NUL, a named pipe: written directly, as a redirection would.
    UniqueHandle device(CreateFileW(output.c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                    nullptr));
    if (device.get() == INVALID_HANDLE_VALUE) {
      ThrowSystemFailure("open the output", output, GetLastError());
    }
    const DWORD type = GetFileType(device.get());
    if (type != FILE_TYPE_CHAR && type != FILE_TYPE_PIPE) Refuse(output, "it is not a stream");
    // The stream takes the handle over. Until here `device` owned it, so a refusal above closes
    // it.
    return {Path(), std::make_unique<Win32OutputStream>(device.release(), output)};
  }
  // The long form is for the calls alone; messages and the result keep the name as it was given.
  const Path name = LongForm(output);
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    // A name that does not exist yet has nothing to follow and is returned as given.
    if (IsMissing(error)) return {output, nullptr};
    ThrowSystemFailure("examine the output", output, error);
  }
  const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  // The attributes are those of the link itself, and a link to a directory can carry the directory
  // bit too. Links therefore pass here and are judged by their target below.
  if (!link && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) Refuse(output, "it is a directory");
  // Followed to the file it ends at. A link of the Unix side shows to a
  // program under Wine as a plain file; its final name tells it apart.
  UniqueHandle end(CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (end.get() == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (link && IsMissing(error)) Refuse(output, "it is a link that leads nowhere");
    ThrowSystemFailure("follow the output", output, error);
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(end.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(end.get(), &info)) {
    Refuse(output, "it leads to something that is not a file");
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    Refuse(output, "it leads to a directory");
  }
  const Path final = FinalName(end.get(), output);
  // For "out\a.txt" in C:\work, a final name of "\\?\C:\Work\out\a.txt" is the same name, so the
  // given spelling stays. If it is "\\?\D:\data\a.txt", that is returned instead.
  return {SameName(final, FullName(output)) ? output : final, nullptr};
}

}  // namespace vemra
