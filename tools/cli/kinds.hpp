#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/path.hpp"
#include "translator/translator_kind.hpp"

// The two kinds of data file as the commands take them: parsed from the word
// of the command line once, so that no other word reaches a command.
namespace vemra::tool {

enum class Kind { kExperiment, kEnvironment };

// The kind argument of a command that can also find the kind: a kind, or
// kAuto, the kind found by trying both.
using KindOrAuto = std::optional<Kind>;
inline constexpr KindOrAuto kAuto = std::nullopt;
inline constexpr std::string_view kAutoWord = "auto";

// "experiment" or "environment": the kind's word on the command line and in
// every output.
std::string_view KindName(Kind kind);

// The kind that `word` names; nothing for any other word.
std::optional<Kind> KindNamed(std::string_view word);

Kind OtherKind(Kind kind);

// The translator of the kind's files.
const TranslatorKind& TranslatorKindOf(Kind kind);

const RecordLayout& LayoutOfKind(Kind kind);

// " (it reads as an environment file)" when a file that fails as `kind`
// would translate as the other kind; nothing otherwise. Standard input has
// been read already and cannot be tried again.
std::string OtherKindHint(Kind kind, const Path& file);

}  // namespace vemra::tool
