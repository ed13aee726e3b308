#include "translator/translator_kind.hpp"

#include "records/layout_tables.hpp"

namespace vemra {

constinit const TranslatorKind kCdtaKind{
    .layout = kExpConfigLayout,
    .suffix = VEMRA_PATH("ctmp"),
    .outcome_base = static_cast<std::int32_t>(CdtaError::NoError),
};

constinit const TranslatorKind kMdtaKind{
    .layout = kMdtaHeaderLayout,
    .suffix = VEMRA_PATH("mtmp"),
    .outcome_base = static_cast<std::int32_t>(MdtaError::NoError),
};

// A code is its kind's base plus the outcome: each enumeration must follow
// the outcomes' order.
template <class Codes>
constexpr bool FollowsOutcomes(std::int32_t base) {
  return static_cast<std::int32_t>(Codes::NoError) == base + static_cast<int>(Outcome::kNoError) &&
         static_cast<std::int32_t>(Codes::TranslateError) ==
             base + static_cast<int>(Outcome::kTranslateError) &&
         static_cast<std::int32_t>(Codes::KillTempError) ==
             base + static_cast<int>(Outcome::kKillTempError) &&
         static_cast<std::int32_t>(Codes::ZeroIndexesError) ==
             base + static_cast<int>(Outcome::kZeroIndexesError);
}
static_assert(FollowsOutcomes<CdtaError>(static_cast<std::int32_t>(CdtaError::NoError)));
static_assert(FollowsOutcomes<MdtaError>(static_cast<std::int32_t>(MdtaError::NoError)));

}  // namespace vemra
