#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace vemra {

// Outcome codes left in a translator's Error property. Both kinds have the
// same members in the same order; only the values differ.
enum class CdtaError : std::int32_t {
  NoError = 100,
  TranslateError = 101,
  KillTempError = 102,
  ZeroIndexesError = 103,
};

enum class MdtaError : std::int32_t {
  NoError = 200,
  TranslateError = 201,
  KillTempError = 202,
  ZeroIndexesError = 203,
};

// Member names in value order, shared by both enumerations.
inline constexpr std::array<std::string_view, 4> kOutcomeMemberNames = {
    "NoError", "TranslateError", "KillTempError", "ZeroIndexesError"};

template <class Outcome>
constexpr std::string_view OutcomeName(Outcome outcome) {
  const auto offset =
      static_cast<std::int32_t>(outcome) - static_cast<std::int32_t>(Outcome::NoError);
  return offset >= 0 && offset < static_cast<std::int32_t>(kOutcomeMemberNames.size())
             ? kOutcomeMemberNames[static_cast<std::size_t>(offset)]
             : std::string_view("unknown outcome");
}

}  // namespace vemra
