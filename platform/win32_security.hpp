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

// A protected access list that admits only the user this thread acts for,
// for a staged file that nobody else may open before it has the source's.
class OwnerOnlySecurity {
 public:
  // `path` names the file it is for, in a failure's text.
  explicit OwnerOnlySecurity(const Path& path);
  OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
  OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;

  void* descriptor() { return &descriptor_; }

 private:
  std::vector<std::byte> user_;
  std::vector<std::byte> list_;
  SECURITY_DESCRIPTOR descriptor_{};
};

// Gives `copy` the discretionary access list of `source`: its own entries,
// not those it inherits (the copy inherits from its own directory), and
// whether it is protected from inheritance; and lets the user this thread
// acts for write and delete the copy, as its maker. `source` needs
// READ_CONTROL, `copy` WRITE_DAC.
void CopyPermissions(HANDLE source, const Path& source_path, HANDLE copy, const Path& copy_path);

}  // namespace vemra
