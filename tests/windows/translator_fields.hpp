#pragma once

// What a host reads of a translator after a call: its four fields, through
// the early-bound interface. Both interfaces have the same virtual table, so
// one serves both kinds.
#include <Vemra.h>

#include <string>

#include "windows/com_support.hpp"

namespace vemra::test {

struct Seen {
  VARIANT_BOOL alive = 0;
  LONG error = 0;
  std::wstring temp_file;
  std::wstring description;
};

inline Seen Read(::_CdtaTranslator* translator) {
  Seen seen;
  Bstr temp_file;
  Bstr description;
  CdtaError error{};
  translator->get_IsTempAlive(&seen.alive);
  translator->get_Error(&error);
  translator->get_TempFile(temp_file.Out());
  translator->get_ErrorDescription(description.Out());
  seen.error = static_cast<LONG>(error);
  seen.temp_file = temp_file.text();
  seen.description = description.text();
  return seen;
}

}  // namespace vemra::test
