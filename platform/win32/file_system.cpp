#include "platform/file_system.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/chunked_copy.hpp"
#include "platform/file_failure.hpp"
#include "platform/shared_file.hpp"
#include "platform/staging_name.hpp"
#include "platform/win32/device_name.hpp"
#include "platform/win32/file_index.hpp"
#include "platform/win32/held_file.hpp"
#include "platform/win32/path_form.hpp"
#include "platform/win32/relative.hpp"
#include "platform/win32/security.hpp"
#include "platform/win32/system_calls.hpp"
#include "platform/win32/system_message.hpp"
#include "platform/win32/unique_handle.hpp"
#include "platform/win32/windows8.hpp"
#include "platform/win32/write_access_probe.hpp"

namespace vemra {

std::string DisplayPath(PathView path) { return path.empty() ? "\"\"" : Utf8Of(path); }

namespace {

// Nothing at the name; under Wine also a link that leads nowhere, which it
// cannot open without following it.
bool IsMissing(NtStatus status) {
  return status == kNameNotFound || status == kPathNotFound || status == kNoSuchFile;
}

// A handle with the path a failure names.
class Handle {
 public:
  Handle(HANDLE handle, Path path) : handle_(handle), path_(std::move(path)) {}

  HANDLE get() const { return handle_.get(); }
  const Path& path() const { return path_; }

  void Close() {
    if (!handle_.Close()) ThrowSystemFailure("close", path_, GetLastError());
  }

 private:
  UniqueHandle handle_;
  Path path_;
};

// Which file a handle is: the volume's serial number and the 128-bit file
// ID where the file system gives them, else the 64-bit index. One file
// system always answers the same way, so two identities of it compare.
FileIdentity IdentityOf(HANDLE handle, const Path& path) {
  windows8::FileIdInfo id{};
  if (SystemCalls().get_information_by_handle_ex(handle, windows8::kFileIdInfo, &id, sizeof id)) {
    FileIdentity identity;
    identity.volume = id.volume_serial;
    std::memcpy(&identity.index, id.file_id, sizeof identity.index);
    std::memcpy(&identity.index_high, id.file_id + 8, sizeof identity.index_high);
    return identity;
  }
  const DWORD error = GetLastError();
  if (error != ERROR_INVALID_PARAMETER && error != ERROR_NOT_SUPPORTED &&
      error != ERROR_INVALID_FUNCTION) {
    ThrowSystemFailure("examine", path, error);
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info))
    ThrowSystemFailure("examine", path, GetLastError());
  return {info.dwVolumeSerialNumber,
          (std::uint64_t{info.nFileIndexHigh} << 32) | std::uint64_t{info.nFileIndexLow}, 0};
}

FILE_BASIC_INFO BasicInfoOf(HANDLE handle, const Path& path) {
  FILE_BASIC_INFO info{};
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &info, sizeof info)) {
    ThrowSystemFailure("examine", path, GetLastError());
  }
  return info;
}

// A file time (100 ns since 1601) as nanoseconds since 1970.
std::int64_t UnixNanoseconds(std::int64_t file_time) {
  constexpr std::int64_t k1601To1970 = 116444736000000000;
  return (file_time - k1601To1970) * 100;
}

// What an open handle is, when it is not a plain file on a disk; null when it
// is, with its change time in `changed` when asked for.
const char* NotRegular(HANDLE handle, const Path& path, std::int64_t* changed = nullptr) {
  switch (GetFileType(handle)) {
    case FILE_TYPE_DISK: break;
    case FILE_TYPE_CHAR: return "a device";
    case FILE_TYPE_PIPE: return "a pipe";
    default: return "not a file on a disk";
  }
  const FILE_BASIC_INFO basic = BasicInfoOf(handle, path);
  if ((basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return "a directory";
  if (changed != nullptr) *changed = UnixNanoseconds(basic.ChangeTime.QuadPart);
  return nullptr;
}

// A failed step on a file: one that another program held for longer than
// the wait says so, naming the file.
[[noreturn]] void ThrowStepFailure(const char* verb, const Path& path, NtStatus status,
                                   const std::string& tail = "") {
  if (HeldForNow(status)) {
    ThrowFileFailure(verb, path, kOpenElsewhere, FileError::Reason::kOther, tail);
  }
  ThrowSystemFailure(verb, path, Win32ErrorOf(status), tail);
}

// Opens `leaf` in `directory`, waiting a moment while another program holds it.
NtStatus OpenWaiting(HANDLE directory, PathView leaf, ACCESS_MASK access, ULONG share,
                     ULONG options, HANDLE& handle) {
  return WaitingWhileHeld([&] {
    return OpenInDirectory(directory, leaf, access, share, FILE_OPEN, options, nullptr, handle);
  });
}

class Win32File : public File {
 public:
  Win32File(HANDLE handle, Path path) : file_(handle, std::move(path)) {}

  std::size_t ReadAt(std::uint64_t offset, std::span<std::byte> buffer) override {
    std::size_t total = 0;
    while (total < buffer.size()) {
      Seek(offset + total, "read");
      DWORD got = 0;
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(buffer.size() - total, 1u << 30));
      if (!ReadFile(file_.get(), buffer.data() + total, want, &got, nullptr)) {
        const DWORD error = GetLastError();
        if (error == ERROR_HANDLE_EOF) break;
        ThrowSystemFailure("read", file_.path(), error);
      }
      if (got == 0) break;
      total += got;
    }
    return total;
  }

  void WriteAt(std::uint64_t offset, std::span<const std::byte> bytes) override {
    while (!bytes.empty()) {
      Seek(offset, "write");
      DWORD put = 0;
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
      if (!WriteFile(file_.get(), bytes.data(), want, &put, nullptr)) {
        ThrowSystemFailure("write", file_.path(), GetLastError());
      }
      bytes = bytes.subspan(put);
      offset += put;
    }
  }

  std::uint64_t Size() override {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file_.get(), &size)) {
      ThrowSystemFailure("get the size of", file_.path(), GetLastError());
    }
    return static_cast<std::uint64_t>(size.QuadPart);
  }

  FileIdentity Identity() override { return IdentityOf(file_.get(), file_.path()); }
  std::int64_t ChangeTime() override {
    return UnixNanoseconds(BasicInfoOf(file_.get(), file_.path()).ChangeTime.QuadPart);
  }
  void Close() override { file_.Close(); }

  HANDLE handle() const { return file_.get(); }
  const Path& path() const { return file_.path(); }
  bool Closed() const { return file_.get() == INVALID_HANDLE_VALUE; }

 private:
  // A seek and a plain read or write, not an OVERLAPPED with the offset:
  // Wine queues a completion for every call given one, ten times the cost
  // of the seek. A handle is used by one translation, on one thread, so no
  // other call moves the position in between.
  void Seek(std::uint64_t offset, const char* verb) {
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(file_.get(), at, nullptr, FILE_BEGIN)) {
      ThrowSystemFailure(verb, file_.path(), GetLastError());
    }
  }

  Handle file_;
};

// A source: a regular file on a disk, its size that of when it was opened,
// its identity fetched once when it is first asked for.
class Win32Source final : public Win32File {
 public:
  Win32Source(HANDLE handle, const Path& path) : Win32File(handle, path) {
    if (const char* what = NotRegular(handle, path, &changed_)) {
      throw FileError("cannot open " + DisplayPath(path) + " for reading: it is " + what +
                      ", not a regular file");
    }
    size_ = Win32File::Size();
  }

  std::uint64_t Size() override { return size_; }
  std::int64_t ChangeTimeAtOpen() override { return changed_; }
  std::uint64_t SizeNow() override { return Win32File::Size(); }
  bool HeldForWriting() override { return SomeoneMayWrite(handle()); }
  FileIdentity Identity() override {
    if (!identity_) identity_ = Win32File::Identity();
    return *identity_;
  }

 private:
  std::uint64_t size_ = 0;
  std::int64_t changed_ = 0;
  std::optional<FileIdentity> identity_;
};

// The directory of a target name, held open, and how its names are written.
struct HeldDirectory {
  HeldDirectory(HANDLE opened, PathParts target_parts)
      : handle(opened, target_parts.directory), parts(std::move(target_parts)) {}
  Path Within(const Path& leaf) const { return parts.prefix + leaf; }

  Handle handle;
  PathParts parts;
};

using SharedDirectory = std::shared_ptr<const HeldDirectory>;

// Opens the source `path`, in `held` when it lies in that directory.
std::unique_ptr<Win32Source> OpenSourceIn(const HeldDirectory* held, const Path& path) {
  if (NamesDevice(path)) {
    throw FileError("cannot open " + DisplayPath(path) +
                    " for reading: it names a device, not a regular file");
  }
  // Others may go on reading and writing the source while it is read: the
  // host's own acquisition may hold it open. A directory opens too, so that
  // it is refused as what it is.
  constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
  HANDLE handle = INVALID_HANDLE_VALUE;
  const PathParts parts = SplitPath(path);
  const Path leaf = Win32Leaf(path, parts);
  if (held != nullptr && !leaf.empty() && parts.prefix == held->parts.prefix) {
    const NtStatus status = OpenWaiting(held->handle.get(), leaf, GENERIC_READ, kShare, 0, handle);
    if (status < 0) ThrowStepFailure("open", path, status, " for reading");
  } else {
    DWORD error = ERROR_SUCCESS;
    WaitingWhileHeld([&] {
      handle = CreateFileW(LongForm(path).c_str(), GENERIC_READ, kShare, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
      error = handle == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
      return error == ERROR_SHARING_VIOLATION ? kSharingViolation : NtStatus{0};
    });
    if (handle == INVALID_HANDLE_VALUE) {
      if (error == ERROR_SHARING_VIOLATION) {
        ThrowFileFailure("open", path, kOpenElsewhere, FileError::Reason::kOther, " for reading");
      }
      ThrowSystemFailure("open", path, error, " for reading");
    }
  }
  return std::make_unique<Win32Source>(handle, path);
}

// What tells our copy from any other file: its identity and its creation
// time. Where file IDs are not reused (NTFS and ReFS give each a sequence
// number) the identity alone decides. Under Wine the ID is the inode number,
// which ext4 hands to the next new file, and the creation time is the last
// write time, so a new file at the old name differs in its time. The file
// index and the time are compared first: they are cheap, and they tell most
// other files from ours before the whole identity is fetched.
struct CopyMark {
  std::optional<std::uint64_t> index;
  std::int64_t created = 0;
  FileIdentity identity;
};

// Whether the index and the creation time of an open file on a disk are
// those of `mark`: false tells another file, true that it may be ours.
bool MayBe(HANDLE handle, const Path& path, const CopyMark& mark) {
  return GetFileType(handle) == FILE_TYPE_DISK && FileIndexOf(handle) == mark.index &&
         BasicInfoOf(handle, path).CreationTime.QuadPart == mark.created;
}

// Whether an open file is the one `mark` was taken of: the cheap parts
// first, the whole identity only when they agree. Every file asked about is
// opened in the copy's directory or by ID on its volume, so it is on the
// copy's volume: where the copy's whole ID is its 64-bit index (NTFS, and
// Wine's inode numbers), the index compared is the whole identity, and the
// volume's serial number, a round trip to Wine's mount manager, is not
// fetched again. Only IDs longer than 64 bits (ReFS) are fetched whole.
bool Bears(HANDLE handle, const Path& path, const CopyMark& mark) {
  if (!MayBe(handle, path, mark)) return false;
  if (mark.identity.index_high == 0 && mark.index == mark.identity.index) return true;
  return IdentityOf(handle, path) == mark.identity;
}

class Win32PlacedCopy final : public PlacedCopy {
 public:
  Win32PlacedCopy(SharedDirectory directory, Path leaf, CopyMark mark)
      : directory_(std::move(directory)), leaf_(std::move(leaf)), mark_(mark) {}

  Removal Remove() override {
    const Path name = directory_->Within(leaf_);
    // First with access to its attributes only, which no other handle
    // refuses: another program's file at the name, still open, is no
    // obstacle to finding that it is not ours. What may be ours by its
    // cheap parts is opened again to delete it and checked whole there;
    // only when that open fails is the first handle checked whole, to tell
    // another file from ours.
    std::unique_ptr<Handle> there;
    There found = Open(0, name, there, false);
    if (found == There::kOurs) {
      const std::unique_ptr<Handle> first = std::move(there);
      try {
        found = Open(DELETE, name, there, true);
      } catch (const FileError&) {
        if (Bears(first->get(), name, mark_)) throw;
        found = There::kAnother;
      }
    }
    switch (found) {
      case There::kNothing:
        if (ExistsElsewhere()) ThrowCopyMoved(name);
        return Removal::kAlreadyGone;
      case There::kAnother:
        if (ExistsElsewhere()) ThrowNotOurCopy(name);
        return Removal::kAlreadyGone;
      case There::kOurs: break;
    }
    if (const NtStatus status = DeleteByHandle(there->get()); status < 0) {
      ThrowStepFailure("delete", name, status);
    }
    there->Close();
    return Removal::kDeleted;
  }

 private:
  enum class There { kNothing, kAnother, kOurs };

  // What the copy's name leads to, itself and not what a link there would
  // lead to, opened with `access` besides its attributes. kOurs means it
  // bears our mark when `whole`, else that its cheap parts agree.
  There Open(ACCESS_MASK access, const Path& name, std::unique_ptr<Handle>& there,
             bool whole) const {
    HANDLE opened = INVALID_HANDLE_VALUE;
    const NtStatus status =
        OpenWaiting(directory_->handle.get(), leaf_, access | FILE_READ_ATTRIBUTES, kShareAll,
                    FILE_OPEN_REPARSE_POINT, opened);
    if (IsMissing(status)) return There::kNothing;
    if (status < 0) ThrowStepFailure("delete", name, status);
    there = std::make_unique<Handle>(opened, name);
    const bool ours = whole ? Bears(opened, name, mark_) : MayBe(opened, name, mark_);
    return ours ? There::kOurs : There::kAnother;
  }

  // Whether our copy is still on the volume, under another name: opened by
  // its ID (the held directory tells the volume), it must bear our mark.
  bool ExistsElsewhere() const {
    FILE_ID_DESCRIPTOR id{};
    id.dwSize = sizeof id;
    if (mark_.identity.index_high == 0) {
      id.Type = FileIdType;
      id.FileId.QuadPart = static_cast<LONGLONG>(mark_.identity.index);
    } else {
      id = windows8::ExtendedFileId(mark_.identity.index, mark_.identity.index_high);
    }
    const HANDLE found = SystemCalls().open_file_by_id(
        directory_->handle.get(), &id, FILE_READ_ATTRIBUTES, kShareAll, nullptr,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
    if (found == INVALID_HANDLE_VALUE) return false;
    Handle file(found, directory_->Within(leaf_));
    try {
      return Bears(found, file.path(), mark_);
    } catch (const FileError&) {
      return false;
    }
  }

  SharedDirectory directory_;
  Path leaf_;
  CopyMark mark_;
};

class Win32StagedCopy final : public StagedCopy {
 public:
  // `maker`: the user that made it, when that was asked for already.
  Win32StagedCopy(SharedDirectory directory, Path staging, HANDLE handle,
                  std::vector<std::byte> maker, std::shared_ptr<Win32Source> source)
      : directory_(std::move(directory)),
        file_(std::make_unique<Win32File>(handle, directory_->Within(staging))),
        maker_(std::move(maker)),
        source_(std::move(source)) {}
  ~Win32StagedCopy() override {
    if (file_ != nullptr) DeleteByHandle(file_->handle());
  }
  Win32StagedCopy(const Win32StagedCopy&) = delete;
  Win32StagedCopy& operator=(const Win32StagedCopy&) = delete;

  File& Contents() override { return *file_; }

  void TakeSourcePermissions() override {
    const Win32Source& from = Source();
    // A volume without access lists (FAT, exFAT) gives every file the same
    // access: nothing to copy.
    if (!KeepsAccessLists(directory_->handle.get())) return;
    CopyPermissions(from.handle(), from.path(), file_->handle(), file_->path(), maker_);
  }

  // Gives the copy the access list of the file at `path`, open on `file`.
  void TakePermissionsOfFile(HANDLE file, const Path& path) {
    CopyPermissions(file, path, file_->handle(), file_->path(), maker_);
  }

  void CopyFromSource(std::uint64_t from, std::uint64_t to) override {
    CopyInChunks(Source(), *file_, from, to);
  }

  std::unique_ptr<PlacedCopy> Place() override {
    const Path& leaf = directory_->parts.leaf;
    const Path target = directory_->Within(leaf);
    // The whole identity is slow to fetch under Wine, and while the copy is
    // open at its name another translation cannot move its own copy there:
    // it is taken before the move, which keeps a file's ID (and its volume)
    // wherever the index stays the same. Where the move changes the index
    // (FAT numbers a file by its directory entry) it is taken again.
    const std::optional<std::uint64_t> staged_index = FileIndexOf(file_->handle());
    const FileIdentity identity = IdentityOf(file_->handle(), file_->path());
    // By handle, into the held directory: the name replaced is the one in
    // that directory, a link there included, never what it leads to.
    if (const NtStatus status = MoveIntoPlace(leaf); status < 0) {
      if (HeldForNow(status)) {
        ThrowFileFailure("move the copy", file_->path(),
                         DisplayPath(target) + " is open in another program",
                         FileError::Reason::kOther, " to " + DisplayPath(target));
      }
      ThrowFileFailure("move the copy", file_->path(), SystemMessage(Win32ErrorOf(status)),
                       FileError::Reason::kOther, " to " + DisplayPath(target));
    }
    // The rest of the mark once in place: a name's creation time may be
    // handed on to the file that takes the name (tunnelling).
    CopyMark mark{FileIndexOf(file_->handle()),
                  BasicInfoOf(file_->handle(), target).CreationTime.QuadPart, identity};
    if (!mark.index || mark.index != staged_index) {
      mark.identity = IdentityOf(file_->handle(), target);
    }
    file_.reset();
    source_.reset();
    return std::make_unique<Win32PlacedCopy>(directory_, leaf, mark);
  }

 private:
  // The move onto the target name, waiting a moment while another program
  // holds the file there: the classic rename cannot replace an open file,
  // nor a deleted one whose name stays until its last handle closes, and
  // answers access denied. That a file we may delete is there tells it from
  // a refusal: it is then held (Wine opens a name pending deletion as any),
  // unless it is read-only.
  NtStatus MoveIntoPlace(const Path& leaf) {
    return WaitingWhileHeld([&] {
      const NtStatus status = RenameIntoDirectory(file_->handle(), directory_->handle.get(), leaf);
      if (status != kAccessDenied) return status;
      HANDLE there = INVALID_HANDLE_VALUE;
      const NtStatus look =
          OpenInDirectory(directory_->handle.get(), leaf, DELETE | FILE_READ_ATTRIBUTES, kShareAll,
                          FILE_OPEN, FILE_OPEN_REPARSE_POINT, nullptr, there);
      if (look < 0) return HeldForNow(look) ? look : status;
      const Handle found(there, directory_->Within(leaf));
      // A read-only file refuses the move for good, held or not.
      FILE_BASIC_INFO info{};
      const bool read_only =
          !GetFileInformationByHandleEx(there, FileBasicInfo, &info, sizeof info) ||
          (info.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
      return read_only ? status : kSharingViolation;
    });
  }

  // The source its directory opened, while it is open.
  Win32Source& Source() {
    if (source_ == nullptr || source_->Closed()) {
      ThrowNoSource(source_ ? source_->path() : Path(), file_->path());
    }
    return *source_;
  }

  SharedDirectory directory_;
  std::unique_ptr<Win32File> file_;
  std::vector<std::byte> maker_;
  std::shared_ptr<Win32Source> source_;  // null when its directory opened none
};

class Win32TargetDirectory final : public TargetDirectory {
 public:
  explicit Win32TargetDirectory(SharedDirectory directory) : directory_(std::move(directory)) {}

  NameInfo Look() override {
    const Path& leaf = directory_->parts.leaf;
    const Path target = directory_->Within(leaf);
    HANDLE opened = INVALID_HANDLE_VALUE;
    const NtStatus status = OpenWaiting(directory_->handle.get(), leaf, FILE_READ_ATTRIBUTES,
                                        kShareAll, FILE_OPEN_REPARSE_POINT, opened);
    if (IsMissing(status)) return {};
    if (status < 0) ThrowStepFailure("examine", target, status);
    const Handle there(opened, target);
    NameInfo info;
    // A pipe or a device cannot always tell its file information.
    if (GetFileType(opened) != FILE_TYPE_DISK) {
      info.kind = NameInfo::Kind::kOther;
      info.what = NotRegular(opened, target);
      return info;
    }
    const DWORD attributes = BasicInfoOf(opened, target).FileAttributes;
    info.itself = IdentityOf(opened, target);
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      info.kind = NameInfo::Kind::kLink;
      info.what = "a link";
      HANDLE followed = INVALID_HANDLE_VALUE;
      if (OpenInDirectory(directory_->handle.get(), leaf, FILE_READ_ATTRIBUTES, kShareAll,
                          FILE_OPEN, 0, nullptr, followed) >= 0) {
        const Handle end(followed, target);
        info.leads = IdentityOf(followed, target);
      }
    } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      info.kind = NameInfo::Kind::kDirectory;
      info.what = "a directory";
    } else {
      info.kind = NameInfo::Kind::kRegular;
      info.leads = info.itself;
    }
    return info;
  }

  std::unique_ptr<File> OpenSource(const Path& path) override {
    source_ = OpenSourceIn(directory_.get(), path);
    return std::make_unique<SharedFile>(source_);
  }

  std::unique_ptr<StagedCopy> Stage(Access access) override {
    // The maker is asked for once, for both the staged file's list and the
    // source's that it takes later.
    std::vector<std::byte> maker;
    std::optional<OwnerOnlySecurity> owner_only;
    const Path target = directory_->Within(directory_->parts.leaf);
    // The file to take the place of, when there is one: its list is given
    // to the new file before a byte is written to it.
    std::unique_ptr<Handle> replaced;
    if (access == Access::kInPlace) {
      HANDLE opened = INVALID_HANDLE_VALUE;
      if (OpenInDirectory(directory_->handle.get(), directory_->parts.leaf,
                          READ_CONTROL | FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN,
                          FILE_OPEN_REPARSE_POINT | FILE_NON_DIRECTORY_FILE, nullptr,
                          opened) >= 0) {
        replaced = std::make_unique<Handle>(opened, target);
        if ((BasicInfoOf(opened, target).FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
          replaced.reset();
        }
      }
    }
    if (access == Access::kOwnerOnly || replaced != nullptr) {
      maker = ActingUser(target, "create the copy");
      owner_only.emplace(target, maker);
    }
    for (int attempt = 1;; ++attempt) {
      Path staging = g_staging_namer();
      HANDLE opened = INVALID_HANDLE_VALUE;
      // Enough to write it, read it back, give it the source's permissions,
      // and delete or rename it by handle.
      const NtStatus status = OpenInDirectory(
          directory_->handle.get(), staging, GENERIC_READ | GENERIC_WRITE | DELETE | WRITE_DAC,
          FILE_SHARE_READ, FILE_CREATE, FILE_NON_DIRECTORY_FILE,
          owner_only ? owner_only->descriptor() : nullptr, opened);
      if (status >= 0) {
        auto staged = std::make_unique<Win32StagedCopy>(directory_, std::move(staging), opened,
                                                        std::move(maker), source_);
        if (replaced != nullptr) staged->TakePermissionsOfFile(replaced->get(), target);
        return staged;
      }
      if (status != kNameCollision || attempt == kStagingAttempts) {
        ThrowSystemFailure("create the copy", directory_->Within(staging), Win32ErrorOf(status));
      }
    }
  }

 private:
  SharedDirectory directory_;
  std::shared_ptr<Win32Source> source_;  // the one opened last, for the copies staged here
};

class Win32FileSystem final : public FileSystem {
 public:
  std::unique_ptr<File> OpenSource(const Path& path) override {
    return OpenSourceIn(nullptr, path);
  }

  std::unique_ptr<TargetDirectory> OpenTarget(const Path& target) override {
    if (NamesDevice(target)) {
      throw FileError("cannot make the copy " + DisplayPath(target) +
                      ": it names a device, not a regular file");
    }
    PathParts parts = SplitPath(target);
    // Only a handle to look names up in: no permission to list it is needed.
    const HANDLE handle = CreateFileW(LongForm(parts.directory).c_str(), FILE_TRAVERSE, kShareAll,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      ThrowSystemFailure("open the directory of", target, GetLastError());
    }
    auto directory = std::make_shared<const HeldDirectory>(handle, std::move(parts));
    if ((BasicInfoOf(handle, target).FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      ThrowSystemFailure("open the directory of", target, ERROR_DIRECTORY);
    }
    return std::make_unique<Win32TargetDirectory>(std::move(directory));
  }

  std::int64_t Now() override {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return UnixNanoseconds(
        static_cast<std::int64_t>((std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime));
  }

  void Pause(std::int64_t nanoseconds) override {
    Sleep(static_cast<DWORD>((nanoseconds + 999'999) / 1'000'000));
  }
};

}  // namespace

namespace {
// At namespace scope, not a function-local static: it holds no state and is
// made when the module loads, so no thread that first used it keeps run-time
// state for it after the module is unloaded.
Win32FileSystem native_file_system;
}  // namespace

FileSystem& NativeFileSystem() { return native_file_system; }

}  // namespace vemra
