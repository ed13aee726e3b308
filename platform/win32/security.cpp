#include "platform/win32/security.hpp"

#include <aclapi.h>

#include <algorithm>
#include <memory>
#include <string>

#include "platform/file_failure.hpp"
#include "platform/win32/system_message.hpp"

namespace vemra {

namespace {

PSID SidOf(const std::vector<std::byte>& user) {
  return reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid;
}

}  // namespace

std::vector<std::byte> ActingUser(const Path& path, const char* verb) {
  // The thread's effective token, as a pseudo handle that needs no opening
  // or closing (Windows 8 and later), read into room for the longest SID.
  std::vector<std::byte> user(sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE);
  DWORD size = 0;
  if (GetTokenInformation(GetCurrentThreadEffectiveToken(), ::TokenUser, user.data(),
                          static_cast<DWORD>(user.size()), &size)) {
    return user;
  }
  HANDLE token = nullptr;
  if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token) &&
      !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    ThrowFileFailure(verb, path,
                     "cannot tell which user makes it: " + SystemMessage(GetLastError()));
  }
  size = 0;
  GetTokenInformation(token, ::TokenUser, nullptr, 0, &size);
  user.assign(size, std::byte{0});
  const bool got = size != 0 && GetTokenInformation(token, ::TokenUser, user.data(), size, &size);
  const DWORD error = GetLastError();
  CloseHandle(token);
  if (!got)
    ThrowFileFailure(verb, path, "cannot tell which user makes it: " + SystemMessage(error));
  return user;
}

OwnerOnlySecurity::OwnerOnlySecurity(const Path& path, const std::vector<std::byte>& user) {
  const PSID sid = SidOf(user);
  list_.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid));
  auto* list = reinterpret_cast<PACL>(list_.data());
  if (!InitializeAcl(list, static_cast<DWORD>(list_.size()), ACL_REVISION) ||
      !AddAccessAllowedAce(list, ACL_REVISION, FILE_ALL_ACCESS, sid) ||
      !InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&descriptor_, TRUE, list, FALSE) ||
      !SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
    ThrowFileFailure("create the copy", path, SystemMessage(GetLastError()));
  }
}

void CopyPermissions(HANDLE source, const Path& source_path, HANDLE copy, const Path& copy_path,
                     std::vector<std::byte>& maker) {
  // Read into room that holds a usual list, so that one call mostly does.
  std::vector<std::byte> held(1024);
  DWORD needed = 0;
  while (!GetKernelObjectSecurity(source, DACL_SECURITY_INFORMATION, held.data(),
                                  static_cast<DWORD>(held.size()), &needed)) {
    const DWORD error = GetLastError();
    if (error != ERROR_INSUFFICIENT_BUFFER || needed <= held.size()) {
      ThrowFileFailure("read the permissions of", source_path, SystemMessage(error));
    }
    held.resize(needed);
  }
  const PSECURITY_DESCRIPTOR descriptor = held.data();
  PACL from = nullptr;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  if (!GetSecurityDescriptorDacl(descriptor, &present, &from, &defaulted)) {
    ThrowFileFailure("read the permissions of", source_path, SystemMessage(GetLastError()));
  }
  if (!present) from = nullptr;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (!GetSecurityDescriptorControl(descriptor, &control, &revision)) {
    ThrowFileFailure("read the permissions of", source_path, SystemMessage(GetLastError()));
  }
  // A source without an access list admits everyone; so may the copy.
  PACL to = nullptr;
  bool inherits = false;
  std::vector<std::byte> list;
  if (from != nullptr) {
    if (maker.empty()) maker = ActingUser(copy_path, "set the permissions of");
    const PSID sid = SidOf(maker);
    ACL_SIZE_INFORMATION size{};
    if (!GetAclInformation(from, &size, sizeof size, AclSizeInformation)) {
      ThrowFileFailure("read the permissions of", source_path, SystemMessage(GetLastError()));
    }
    list.resize(size.AclBytesInUse + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid));
    to = reinterpret_cast<PACL>(list.data());
    const DWORD list_revision = std::max<DWORD>(from->AclRevision, ACL_REVISION);
    bool built = InitializeAcl(to, static_cast<DWORD>(list.size()), list_revision) != 0;
    for (DWORD i = 0; built && i < size.AceCount; ++i) {
      void* entry = nullptr;
      built = GetAce(from, i, &entry) != 0;
      const auto* header = static_cast<const ACE_HEADER*>(entry);
      if (!built) break;
      if ((header->AceFlags & INHERITED_ACE) != 0) {
        inherits = true;
      } else {
        built = AddAce(to, list_revision, MAXDWORD, entry, header->AceSize) != 0;
      }
    }
    // Its maker writes it and deletes it, which the source's list need not allow.
    if (!built || !AddAccessAllowedAce(to, list_revision, FILE_GENERIC_WRITE | DELETE, sid)) {
      ThrowFileFailure("set the permissions of", copy_path, SystemMessage(GetLastError()));
    }
  }
  if ((control & SE_DACL_PROTECTED) != 0 || !inherits) {
    // A source that inherits nothing is admitted by its own entries alone:
    // the copy must not take more from its directory (under Wine every entry
    // is the source's own, and the directory's would admit everyone). The
    // list is complete, so it is set as it is; Wine's SetSecurityInfo would
    // drop a list given alone for a handle.
    SECURITY_DESCRIPTOR whole{};
    if (!InitializeSecurityDescriptor(&whole, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&whole, TRUE, to, FALSE) ||
        !SetSecurityDescriptorControl(&whole, SE_DACL_PROTECTED, SE_DACL_PROTECTED) ||
        !SetKernelObjectSecurity(copy, DACL_SECURITY_INFORMATION, &whole)) {
      ThrowFileFailure("set the permissions of", copy_path, SystemMessage(GetLastError()));
    }
    return;
  }
  // The entries the copy inherits come from its own directory, as the
  // source's come from its own.
  if (const DWORD error = SetSecurityInfo(
          copy, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION,
          nullptr, nullptr, to, nullptr);
      error != ERROR_SUCCESS) {
    ThrowFileFailure("set the permissions of", copy_path, SystemMessage(error));
  }
}

}  // namespace vemra
