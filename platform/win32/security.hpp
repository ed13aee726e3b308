#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <vector>

#include "platform/path.hpp"

// Who may use a copy: its security descriptor, made for a staged file and
// taken from its source.
namespace vemra {

// The user the calling thread acts for (its impersonation token, or the
// process's), as the bytes of its TOKEN_USER, whose Sid points into them:
// moved, never copied. Asked once per copy, not kept longer: the thread may
// act for another user later. `path` and `verb` say in a failure's text
// which file it was for.
std::vector<std::byte> ActingUser(const Path& path, const char* verb);

// A protected access list that admits only `user` (from ActingUser), for a
// staged file that nobody else may open before it has the source's.
class OwnerOnlySecurity {
 public:
  // `path` names the file it is for, in a failure's text.
  OwnerOnlySecurity(const Path& path, const std::vector<std::byte>& user);
  OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
  OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;

  void* descriptor() { return &descriptor_; }

 private:
  std::vector<std::byte> list_;
  SECURITY_DESCRIPTOR descriptor_{};
};

// Gives `copy` the discretionary access list of `source`: its own entries,
// not those it inherits (the copy inherits from its own directory), and
// whether it is protected from inheritance; and lets its maker, the user
// this thread acts for, write and delete the copy. `maker` is that user
// when it was already asked for (ActingUser), else empty and asked for here.
// `source` needs READ_CONTROL, `copy` WRITE_DAC.
void CopyPermissions(HANDLE source, const Path& source_path, HANDLE copy, const Path& copy_path,
                     std::vector<std::byte>& maker);

}  // namespace vemra
