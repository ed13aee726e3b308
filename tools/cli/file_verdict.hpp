#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.hpp"
#include "platform/path.hpp"
#include "tools/cli/kinds.hpp"

// What a translation of one file would answer, for a kind named or for the
// kind found by trying both: the one answer that check prints and that show
// prints beside the record.
namespace vemra::tool {

// One kind's answer.
struct KindAnswer {
  Kind kind = Kind::kExperiment;
  int code = 0;
  std::string_view outcome;
  std::string description;
  bool would_translate = false;
};

struct Verdict {
  // The kind named, or found; empty when `auto` found both or neither, and
  // `answers` then holds both kinds' answers.
  std::optional<Kind> kind;
  int code = 0;
  std::string_view outcome;
  std::string description;
  // " (it reads as an environment file)" after a failure of a named kind
  // whose file would translate as the other kind.
  std::string hint;
  bool would_translate = false;
  // The record of `kind` decodes (re-indexing may still fail).
  bool decoded = false;
  // The name is a temporary copy's: nothing was opened.
  bool temporary_copy = false;
  std::vector<KindAnswer> answers;
};

// Whether the last name of `file` ends in a temporary copy's suffix, in any
// case: such a file is a copy, never a source (translating it would replace
// it with its own copy).
bool HasTemporarySuffix(const Path& file);

// The answer for `file` as `kind`, read through `files`. With kAuto the kind is the one whose
// record decodes; when both decode, the one whose arrays also re-base; otherwise the verdict names
// no kind and carries both answers.
Verdict JudgeFile(KindOrAuto kind, const Path& file, FileSystem& files);

// " (it reads as an environment file)" when `file` would translate as the
// kind other than `kind`; nothing otherwise.
std::string OtherKindHint(Kind kind, const Path& file, FileSystem& files);

// The same with a sentence for a verdict that names no kind.
std::string UndecidedText(const Verdict& verdict);

}  // namespace vemra::tool
