// vemra translate: the copy beside the file, its arrays re-based.
#include <CLI/CLI.hpp>
#include <memory>

#include "tools/cli/command_line.hpp"
#include "tools/cli/commands.hpp"
#include "tools/cli/file_verdict.hpp"
#include "tools/cli/kinds.hpp"
#include "translator/temp_name.hpp"
#include "translator/translator.hpp"

namespace vemra::tool {

// Returns 0 only when the copy was made and its path was written out; the failures return 1. The
// kind must be settled before the Translator is built, so auto is judged first.
int TranslateCommand(KindOrAuto kind, const TranslateOptions& options, CommandStreams& streams) {
  const Path& file = options.file;
  FileSystem& file_system = *options.file_system;
  OutputBuffer& out = streams.out;
  OutputBuffer& err = streams.err;
  // A copy's name is never a source: its copy would be itself.
  if (HasTemporarySuffix(file) || kind == kAuto) {
    const Verdict verdict = JudgeFile(kind, file, file_system);
    if (verdict.temporary_copy) {
      err << "vemra: " << verdict.code << ' ' << verdict.outcome << ": " << verdict.description
          << '\n';
      return 1;
    }
    if (!verdict.kind) {
      err << "vemra: cannot tell the kind of " << DisplayPath(file) << ": " << verdict.description
          << "; no copy was made\n";
      return 1;
    }
    // The test above ensures a value here, which the dereferences of `kind` below rely on.
    kind = verdict.kind;
  }
  Translator translator(TranslatorKindOf(*kind), file_system);
  if (translator.Translate(file)) {
    out << DisplayPath(translator.TempFile()) << '\n';
    // The path may still sit in the buffer, and the exit status has to tell whether it got out.
    out.Flush();
    if (!out.Failed()) return 0;
    // Nobody learnt the copy's name: it would only be left lying there.
    // (A failed deletion forgets the name: keep it for the message.)
    const Path copy = translator.TempFile();
    translator.KillTemp();
    if (out.Failure().empty()) return 1;
    err << "vemra: " << out.Failure();
    // The translation succeeded, so an error found here comes from the deletion.
    if (translator.Error() == Outcome::kNoError) {
      err << "; the copy was deleted\n";
    } else {
      err << "; the copy stays at " << DisplayPath(copy) << ": " << translator.ErrorDescription()
          << '\n';
    }
    return 1;
  }
  const Outcome outcome = translator.Error();
  err << "vemra: " << translator.ErrorCode() << ' ' << OutcomeName(outcome) << ": "
      << translator.ErrorDescription() << OtherKindHint(*kind, file, file_system) << '\n';
  // With this outcome a copy remains on disk; its name is worked out again from the source's name
  // and the kind's suffix.
  if (outcome == Outcome::kZeroIndexesError) {
    err << "vemra: the copy made before re-indexing failed was left beside the source, "
           "unchanged: "
        << DisplayPath(TempNameFor(file, translator.Kind().suffix)) << '\n';
  }
  return 1;
}

CommandRun DefineTranslate(CLI::App& command, const FileNames& names) {
  struct Arguments {
    KindOrAuto kind;
    std::string file;
  };
  // CLI11 keeps references to these fields and fills them while parsing, after this function has
  // returned. The shared pointer held by the callback keeps them alive until then.
  auto given = std::make_shared<Arguments>();
  command.footer(
      "Standard output: the copy's path. Standard error: on failure one line with the\n"
      "outcome code, its name and the reason.");
  AddKind(command, given->kind);
  command.add_option("file", given->file, "path of the data file")->required();
  // `names` is captured by reference and must outlive the returned callback.
  return [given, &names](CommandStreams& streams) {
    std::string file;
    // Status 2 marks a refused file argument, apart from the 1 of a failed translation.
    if (!OneFileArgument(streams.err, "vemra translate", given->file, names, file)) return 2;
    return TranslateCommand(given->kind, {.file = ToPath(file)}, streams);
  };
}

}  // namespace vemra::tool
