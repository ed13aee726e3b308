#include <CLI/CLI.hpp>
#include <algorithm>
#include <functional>

#include "platform/wide_text.hpp"
#include "tools/cli/command_line.hpp"
#include "tools/cli/commands.hpp"
#include "tools/cli/file_verdict.hpp"
#include "tools/cli/suggestion.hpp"
#include "tools/text/word_list.hpp"

namespace vemra::tool {
namespace {

// A usage failure that is told as it is, without CLI11's name of the option
// in front of it.
class UsageFailure final : public CLI::ParseError {
 public:
  explicit UsageFailure(std::string text)
      : ParseError("UsageFailure", std::move(text), CLI::ExitCodes::ValidationError) {}
};

const std::vector<std::string> kKinds = {std::string(KindName(Kind::kExperiment)),
                                         std::string(KindName(Kind::kEnvironment))};
const std::vector<std::string> kKindsOrAuto = {std::string(KindName(Kind::kExperiment)),
                                               std::string(KindName(Kind::kEnvironment)),
                                               std::string(kAutoWord)};

// The kind argument: a word of `known` (with `automatic`, auto too), handed
// to `take` once it is parsed; any other word is refused as it is parsed.
void AddKindWord(CLI::App& command, bool automatic,
                 std::function<void(const std::string& word)> take) {
  const std::vector<std::string>& known = automatic ? kKindsOrAuto : kKinds;
  const std::string names = "{" + WordList(known, ",") + "}";
  command
      .add_option_function<std::string>(
          "kind", std::move(take),
          automatic ? "experiment, environment, or auto: the kind whose record decodes "
                      "(and, where both do, re-bases)"
                    : "experiment or environment")
      ->required()
      ->check(
          [&known](const std::string& word) -> std::string {
            if (std::find(known.begin(), known.end(), word) != known.end()) return {};
            throw UsageFailure("unknown kind '" + word + "'" + Suggestion(word, known) +
                               "; the kinds are " + WordList(known, ", ", " and "));
          },
          // The help lists the kinds; the bash completion reads them there.
          names);
}

}  // namespace

// The word has passed the check: value() cannot throw, and no word that
// names no kind becomes one.
void AddKind(CLI::App& command, Kind& kind) {
  AddKindWord(command, false, [&kind](const std::string& word) { kind = KindNamed(word).value(); });
}

void AddKind(CLI::App& command, KindOrAuto& kind) {
  AddKindWord(command, true, [&kind](const std::string& word) {
    kind = word == kAutoWord ? kAuto : KindOrAuto(KindNamed(word).value());
  });
}

Path ToPath(const std::string& argument) { return PathFromUtf8(argument); }

int UsageError(OutputBuffer& err, const std::string& command, const std::string& what) {
  err << command << ": " << what << "\nTry '" << command << " --help'.\n";
  return 2;
}

std::vector<std::string> FileArguments(const std::vector<std::string>& words,
                                       const FileNames& names) {
  if (!names) return words;
  std::vector<std::string> out;
  for (const std::string& word : words) {
    for (std::string& name : names(word)) out.push_back(std::move(name));
  }
  return out;
}

bool OneFileArgument(OutputBuffer& err, const std::string& command, const std::string& word,
                     const FileNames& names, std::string& name) {
  const std::vector<std::string> given = FileArguments({word}, names);
  if (given.size() > 1) {
    UsageError(err, command, "unexpected argument '" + given[1] + "'");
    return false;
  }
  name = given.empty() ? word : given.front();
  return true;
}

}  // namespace vemra::tool
