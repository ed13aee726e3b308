#pragma once

#include "platform/path.hpp"
#include "records/record_types.hpp"
#include "translator/outcome.hpp"

// The few values in which the two translator classes differ.
namespace vemra {

struct CdtaTraits {
  using Record = ExpConfig;
  using Outcome = CdtaError;
  static constexpr PathView kSuffix = VEMRA_PATH("ctmp");
};

struct MdtaTraits {
  using Record = MdtaHeader;
  using Outcome = MdtaError;
  static constexpr PathView kSuffix = VEMRA_PATH("mtmp");
};

}  // namespace vemra
