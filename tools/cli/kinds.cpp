/*
 * Ties each Kind to its command-line word and its translator through one constant table. Lookups
 * by Kind index the table and the lookup by word scans it, so a kind's word and translator are
 * changed in its row alone.
 */
#include "tools/cli/kinds.hpp"

#include <cstddef>
#include <memory>

#include "platform/file_system.hpp"
#include "tools/cli/file_verdict.hpp"
#include "tools/output/standard_input.hpp"

namespace vemra::tool {
namespace {

struct KindRow {
  Kind kind;
  std::string_view name;
  const TranslatorKind& translator;
};

// One row a kind, in the order of Kind's values.
constexpr KindRow kKindRows[] = {
    {Kind::kExperiment, "experiment", kCdtaKind},
    {Kind::kEnvironment, "environment", kMdtaKind},
};
// RowOf indexes by the enum's value without a bounds check, so rows out of order must fail the
// build.
static_assert(kKindRows[0].kind == Kind::kExperiment && kKindRows[1].kind == Kind::kEnvironment);

const KindRow& RowOf(Kind kind) { return kKindRows[static_cast<std::size_t>(kind)]; }

}  // namespace

std::string_view KindName(Kind kind) { return RowOf(kind).name; }

// The match is exact, case included; "auto" gives nothing too, so a caller must test for it
// separately.
std::optional<Kind> KindNamed(std::string_view word) {
  for (const KindRow& row : kKindRows) {
    if (row.name == word) return row.kind;
  }
  return std::nullopt;
}

Kind OtherKind(Kind kind) {
  return kind == Kind::kExperiment ? Kind::kEnvironment : Kind::kExperiment;
}

const TranslatorKind& TranslatorKindOf(Kind kind) { return RowOf(kind).translator; }

const RecordLayout& LayoutOfKind(Kind kind) { return TranslatorKindOf(kind).layout; }

std::string OtherKindHint(Kind kind, const Path& file) {
  if (NamesStandardInput(file)) return {};
  return OtherKindHint(kind, file, NativeFileSystem());
}

}  // namespace vemra::tool
