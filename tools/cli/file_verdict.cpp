/*
 * Works out what a translation of one file would answer by running the translator's own Check,
 * once for each kind tried. JudgeFile looks at the name first, so a temporary copy is answered
 * without being opened. A named kind is checked as given, and the other is tried only after a
 * failure, for the hint. With auto both answers are compared, first on translating, then on
 * decoding; a tie goes to UndecidedText.
 */
#include "tools/cli/file_verdict.hpp"

#include <algorithm>
#include <optional>

#include "platform/directory_walk_system.hpp"
#include "translator/translator.hpp"

namespace vemra::tool {
namespace {

// Each call builds its own Translator, which keeps the two kinds' errors apart. Check must run
// before the error getters are read.
KindAnswer AnswerAs(Kind kind, const Path& file, FileSystem& files) {
  Translator translator(TranslatorKindOf(kind), files);
  const bool translates = translator.Check(file);
  return {kind, translator.ErrorCode(), OutcomeName(translator.Error()),
          translator.ErrorDescription(), translates};
}

int TranslateErrorOf(Kind kind) {
  return OutcomeCode(TranslatorKindOf(kind), Outcome::kTranslateError);
}

// A failure counts as decoded unless its code is the translate error of the answer's own kind.
bool Decoded(const KindAnswer& answer) {
  // Only a record that decodes reaches the re-indexing step.
  return answer.would_translate || answer.code != TranslateErrorOf(answer.kind);
}

Verdict FromAnswer(KindAnswer answer) {
  Verdict verdict;
  verdict.decoded = Decoded(answer);
  verdict.kind = answer.kind;
  verdict.code = answer.code;
  verdict.outcome = answer.outcome;
  verdict.description = std::move(answer.description);
  verdict.would_translate = answer.would_translate;
  return verdict;
}

// Folds only A to Z, so CTMP equals ctmp while other letters must match exactly. The size test
// comes first because std::equal reads `b` for the whole length of `a`.
bool EqualsIgnoringCase(PathView a, PathView b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](auto x, auto y) {
           const auto lower = [](auto c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
           return lower(x) == lower(y);
         });
}

PathView LastName(PathView file) {
  const std::size_t slash = file.find_last_of(kPathSeparators);
  return slash == PathView::npos ? file : file.substr(slash + 1);
}

// The suffix's kind: the copies of experiment files end in ctmp.
Kind KindOfSuffix(const Path& file) {
  const PathView name = LastName(file);
  const PathView suffix = name.substr(name.rfind(VEMRA_PATH('.')) + 1);
  return EqualsIgnoringCase(suffix, TranslatorKindOf(Kind::kExperiment).suffix)
             ? Kind::kExperiment
             : Kind::kEnvironment;
}

// A file beside the copy that the copy could have been made from: its name
// up to the last "." and anything after it, but not another copy. The first
// in byte order, so the answer does not depend on the directory's order.
std::optional<Path> SourceBeside(const Path& file) {
  const PathView name = LastName(file);
  // The stem keeps its dot: run.ctmp gives "run.", which run.x matches and run2.x does not.
  const PathView stem = name.substr(0, name.rfind(VEMRA_PATH('.')) + 1);
  // Keeps the trailing separator, so data/run.ctmp gives data/ and the name found is appended as
  // it is. A bare name gives an empty directory, listed as "." but returned without it.
  const Path directory(PathView(file).substr(0, file.size() - name.size()));
  DirectoryWalk::Identity identity;
  std::string failure;
  bool link = false;
  const walk_system::Handle listed =
      walk_system::Open(nullptr, directory.empty() ? Path(VEMRA_PATH(".")) : directory, true,
                        identity, failure, link);
  // The source only adds to the message, so a directory that cannot be opened counts as no source
  // found.
  if (!listed) return std::nullopt;
  std::vector<std::string> failures;
  std::optional<Path> found;
  for (DirectoryWalk::Entry& entry : walk_system::List(*listed, false, directory, failures)) {
    const Path& other = entry.name;
    if (entry.type != DirectoryWalk::EntryType::kFile || !other.starts_with(stem) ||
        other == name || HasTemporarySuffix(other)) {
      continue;
    }
    if (!found || other < *found) found = other;
  }
  if (found) return directory + *found;
  return std::nullopt;
}

// A named kind wins over the suffix. `decoded` and `would_translate` stay false, so the file
// counts as failing.
Verdict TemporaryCopy(KindOrAuto kind, const Path& file) {
  Verdict verdict;
  const Kind named = kind == kAuto ? KindOfSuffix(file) : *kind;
  verdict.kind = named;
  verdict.code = TranslateErrorOf(named);
  verdict.outcome = OutcomeName(Outcome::kTranslateError);
  verdict.temporary_copy = true;
  verdict.description = DisplayPath(file) + " has the name of a temporary copy";
  if (const std::optional<Path> source = SourceBeside(file)) {
    verdict.description += ", left by an earlier translation of " + DisplayPath(*source);
  }
  verdict.description += "; not read as data";
  return verdict;
}

}  // namespace

bool HasTemporarySuffix(const Path& file) {
  const PathView name = LastName(file);
  const std::size_t dot = name.rfind(VEMRA_PATH('.'));
  // A file named just ctmp is no copy. Without this test npos + 1 would wrap to 0 and the whole
  // name would be compared.
  if (dot == PathView::npos) return false;
  const PathView suffix = name.substr(dot + 1);
  return EqualsIgnoringCase(suffix, TranslatorKindOf(Kind::kExperiment).suffix) ||
         EqualsIgnoringCase(suffix, TranslatorKindOf(Kind::kEnvironment).suffix);
}

std::string OtherKindHint(Kind kind, const Path& file, FileSystem& files) {
  if (!AnswerAs(OtherKind(kind), file, files).would_translate) return {};
  return " (it reads as an " + std::string(KindName(OtherKind(kind))) + " file)";
}

Verdict JudgeFile(KindOrAuto kind, const Path& file, FileSystem& files) {
  if (HasTemporarySuffix(file)) return TemporaryCopy(kind, file);
  if (kind != kAuto) {
    Verdict verdict = FromAnswer(AnswerAs(*kind, file, files));
    if (!verdict.would_translate) verdict.hint = OtherKindHint(*kind, file, files);
    return verdict;
  }
  KindAnswer experiment = AnswerAs(Kind::kExperiment, file, files);
  KindAnswer environment = AnswerAs(Kind::kEnvironment, file, files);
  if (experiment.would_translate != environment.would_translate) {
    return FromAnswer(experiment.would_translate ? experiment : environment);
  }
  // The first test keeps out files that both kinds would translate. When both fail and one alone
  // decoded, that one's failure is the answer.
  if (!experiment.would_translate && Decoded(experiment) != Decoded(environment)) {
    return FromAnswer(Decoded(experiment) ? experiment : environment);
  }
  // A tie leaves `kind` empty and `would_translate` false, even when both would translate. The
  // answers must be filled before UndecidedText reads them.
  Verdict verdict;
  verdict.answers = {std::move(experiment), std::move(environment)};
  verdict.description = UndecidedText(verdict);
  return verdict;
}

std::string UndecidedText(const Verdict& verdict) {
  if (verdict.answers.size() != 2) return {};
  // The first answer can stand for both, since JudgeFile gets here only when they agree on
  // translating and, if both fail, on decoding.
  const KindAnswer& first = verdict.answers[0];
  std::string text =
      first.would_translate ? "it would translate as an experiment file and as an environment file"
      : Decoded(first)      ? "it reads as an experiment file and as an environment file, and "
                              "would translate as neither"
                            : "it reads as neither an experiment nor an environment file";
  const char* separator = " (";
  for (const KindAnswer& answer : verdict.answers) {
    text += separator;
    text += std::string(KindName(answer.kind)) + ": " + std::to_string(answer.code) + ' ' +
            std::string(answer.outcome);
    if (!answer.description.empty()) text += ": " + answer.description;
    separator = "; ";
  }
  return text + ')';
}

}  // namespace vemra::tool
