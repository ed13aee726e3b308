#pragma once

#include <cstdint>

#include "platform/path.hpp"
#include "translator/outcome.hpp"

namespace vemra {

struct RecordLayout;

// What sets one kind of translator apart from the other: the leading record
// it reads, the suffix of its copies and where its outcome codes begin. Plain
// data: the translator reads it, and the two kinds are its two values.
struct TranslatorKind {
  const RecordLayout& layout;
  PathView suffix;            // of the temporary copy, after the last "."
  std::int32_t outcome_base;  // the code of NoError; the others follow in order
};

// Experiment files (ExpConfig, copies in .ctmp, codes CdtaError).
extern const TranslatorKind kCdtaKind;
// Environment files (MdtaHeader, copies in .mtmp, codes MdtaError).
extern const TranslatorKind kMdtaKind;

// The code that hosts see for `outcome` of a translator of `kind`.
constexpr std::int32_t OutcomeCode(const TranslatorKind& kind, Outcome outcome) {
  return kind.outcome_base + static_cast<std::int32_t>(outcome);
}

}  // namespace vemra
