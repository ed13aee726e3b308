#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vemra {

// What the last call of a translator came to, whatever its kind.
enum class Outcome : std::uint8_t {
  kNoError,
  kTranslateError,
  kKillTempError,
  kZeroIndexesError,
};

// Outcome codes left in a translator's Error property. Both kinds have the
// same members in the same order as Outcome; only the values differ.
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

constexpr std::string_view OutcomeName(Outcome outcome) {
  const auto index = static_cast<std::size_t>(outcome);
  return index < kOutcomeMemberNames.size() ? kOutcomeMemberNames[index]
                                            : std::string_view("unknown outcome");
}

}  // namespace vemra
