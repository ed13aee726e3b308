#include "tools/cli/file_verdict.hpp"

#include <algorithm>
#include <optional>

#include "platform/directory_walk_system.hpp"
#include "tools/cli/commands.hpp"
#include "translator/translator.hpp"

namespace vemra::tool {
namespace {

template <class Traits>
KindAnswer Answer(std::string_view kind, const Path& file, FileSystem& files) {
  Translator<Traits> translator(files);
  const bool translates = translator.Check(file);
  return {kind, static_cast<int>(translator.Error()), OutcomeName(translator.Error()),
          translator.ErrorDescription(), translates};
}

KindAnswer AnswerAs(std::string_view kind, const Path& file, FileSystem& files) {
  if (kind == kExperiment) return Answer<CdtaTraits>(kind, file, files);
  return Answer<MdtaTraits>(kind, file, files);
}

std::string_view OtherKind(std::string_view kind) {
  return kind == kExperiment ? kEnvironment : kExperiment;
}

int TranslateErrorOf(std::string_view kind) {
  return kind == kExperiment ? static_cast<int>(CdtaError::TranslateError)
                             : static_cast<int>(MdtaError::TranslateError);
}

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
std::string_view KindOfSuffix(const Path& file) {
  const PathView name = LastName(file);
  const PathView suffix = name.substr(name.rfind(VEMRA_PATH('.')) + 1);
  return EqualsIgnoringCase(suffix, CdtaTraits::kSuffix) ? kExperiment : kEnvironment;
}

// A file beside the copy that the copy could have been made from: its name
// up to the last "." and anything after it, but not another copy. The first
// in byte order, so the answer does not depend on the directory's order.
std::optional<Path> SourceBeside(const Path& file) {
  const PathView name = LastName(file);
  const PathView stem = name.substr(0, name.rfind(VEMRA_PATH('.')) + 1);
  const Path directory(PathView(file).substr(0, file.size() - name.size()));
  DirectoryWalk::Identity identity;
  std::string failure;
  bool link = false;
  const walk_system::Handle listed =
      walk_system::Open(nullptr, directory.empty() ? Path(VEMRA_PATH(".")) : directory, true,
                        identity, failure, link);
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

Verdict TemporaryCopy(std::string_view kind, const Path& file) {
  Verdict verdict;
  verdict.kind = kind == kAuto ? KindOfSuffix(file) : kind;
  verdict.code = TranslateErrorOf(verdict.kind);
  verdict.outcome = "TranslateError";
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
  if (dot == PathView::npos) return false;
  const PathView suffix = name.substr(dot + 1);
  return EqualsIgnoringCase(suffix, CdtaTraits::kSuffix) ||
         EqualsIgnoringCase(suffix, MdtaTraits::kSuffix);
}

std::string OtherKindHint(std::string_view kind, const Path& file, FileSystem& files) {
  if (!AnswerAs(OtherKind(kind), file, files).would_translate) return {};
  return " (it reads as an " + std::string(OtherKind(kind)) + " file)";
}

Verdict JudgeFile(std::string_view kind, const Path& file, FileSystem& files) {
  if (HasTemporarySuffix(file)) return TemporaryCopy(kind, file);
  if (kind != kAuto) {
    Verdict verdict = FromAnswer(AnswerAs(kind, file, files));
    if (!verdict.would_translate) verdict.hint = OtherKindHint(kind, file, files);
    return verdict;
  }
  KindAnswer experiment = AnswerAs(kExperiment, file, files);
  KindAnswer environment = AnswerAs(kEnvironment, file, files);
  if (experiment.would_translate != environment.would_translate) {
    return FromAnswer(experiment.would_translate ? experiment : environment);
  }
  if (!experiment.would_translate && Decoded(experiment) != Decoded(environment)) {
    return FromAnswer(Decoded(experiment) ? experiment : environment);
  }
  Verdict verdict;
  verdict.answers = {std::move(experiment), std::move(environment)};
  verdict.description = UndecidedText(verdict);
  return verdict;
}

std::string UndecidedText(const Verdict& verdict) {
  if (verdict.answers.size() != 2) return {};
  const KindAnswer& first = verdict.answers[0];
  std::string text =
      first.would_translate ? "it would translate as an experiment file and as an environment file"
      : Decoded(first)      ? "it reads as an experiment file and as an environment file, and "
                              "would translate as neither"
                            : "it reads as neither an experiment nor an environment file";
  const char* separator = " (";
  for (const KindAnswer& answer : verdict.answers) {
    text += separator;
    text += std::string(answer.kind) + ": " + std::to_string(answer.code) + ' ' +
            std::string(answer.outcome);
    if (!answer.description.empty()) text += ": " + answer.description;
    separator = "; ";
  }
  return text + ')';
}

}  // namespace vemra::tool
