#pragma once

#include "records/record_types.hpp"
#include "translator/translator_kind.hpp"

// The two kinds of translator as typed tests take them: each kind beside the
// type of its leading record, which the tests build samples of.
namespace vemra::test {

struct ExperimentFiles {
  using Record = ExpConfig;
  static const TranslatorKind& Kind() { return kCdtaKind; }
};

struct EnvironmentFiles {
  using Record = MdtaHeader;
  static const TranslatorKind& Kind() { return kMdtaKind; }
};

}  // namespace vemra::test
