// vemra check: what a translation would answer for each file, writing nothing.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <memory>

#include "tools/cli/command_line.hpp"
#include "tools/cli/commands.hpp"
#include "tools/cli/file_options.hpp"
#include "tools/cli/file_verdict.hpp"
#include "tools/cli/many_files.hpp"

namespace vemra::tool {
namespace {

// This text promises users the line format, so a change to what the run over many files prints has
// to be matched here.
constexpr const char* kFooter =
    "Standard output: one line per file, \"NAME: CODE OUTCOME: REASON\" (a name that\n"
    "could be misread, or a reason, holding a control character or a byte that is\n"
    "not UTF-8, is quoted and escaped as show quotes texts; so is a name holding\n"
    "\": \" and a digit), \"NAME: no kind: WHY\" when auto finds none, or with --json\n"
    "one JSON object a line (vemra schema --check auto).\n"
    "Standard error: a count while it runs on a terminal, and a summary line at\n"
    "the end: files, how many would translate, how many would not, by outcome.";

}  // namespace

// Only the choices particular to check are set here; the verbose flag and the number of jobs are
// filled in by RunOverNamedFiles from options.files.
int CheckCommand(KindOrAuto kind, const CheckOptions& options, CommandStreams& streams) {
  ManyFilesOptions many;
  many.form = options.json ? ManyFilesOptions::Form::kJson : ManyFilesOptions::Form::kLines;
  many.failed_only = options.failed_only;
  many.print0 = options.print0;
  many.progress = options.progress;
  return RunOverNamedFiles(kind, options.files, many, streams);
}

CommandRun DefineCheck(CLI::App& command, const FileNames& names) {
  struct Arguments {
    CheckOptions options;
    KindOrAuto kind;
  };
  // Shared with the returned lambda because the parser writes into these fields after this
  // function has returned.
  auto given = std::make_shared<Arguments>();
  command.footer(kFooter);
  command.add_flag("--json", given->options.json, "one JSON object a line");
  command.add_flag("--failed", given->options.failed_only,
                   "print only the files that would not translate");
  // The parser itself enforces the combination: "-z --failed" is accepted, while "-z" alone or "-z
  // --failed --json" is a usage error.
  command
      .add_flag("-z,--print0", given->options.print0,
                "with --failed, the names alone, each ended by a NUL byte (for xargs -0)")
      ->needs("--failed")
      ->excludes("--json");
  AddFileOptions(command, given->options.files);
  AddKind(command, given->kind);
  command.add_option("files", given->options.files.files,
                     "paths of the data files (- for standard input)");
  return [given, &names](CommandStreams& streams) {
    // Working on a copy keeps the parsed words as they were given; the expanded names and the
    // progress mode go into the copy only.
    CheckOptions options = given->options;
    FileOptions& files = options.files;
    // Only the files named: a list's name (--files-from) is never a pattern.
    files.files = FileArguments(files.files, names);
    // A list is enough without any names: "--files-from LIST" passes with files empty, while a
    // bare "vemra check" ends here.
    if (files.files.empty() && files.files_from.empty()) {
      return UsageError(streams.err, "vemra check",
                        "no files to check: name them, or give --files-from");
    }
    // This runs on the expanded names, the ones that will be read, and before any of them is
    // opened. A status of 0 means go on.
    if (const int status = RefuseStandardInput(streams.err, "vemra check", given->kind, files.files,
                                               files.files_from)) {
      return status;
    }
    // Asked when the command runs, since it depends on where the streams lead and not on an
    // option.
    options.progress = ProgressOnTerminal();
    return CheckCommand(given->kind, options, streams);
  };
}

}  // namespace vemra::tool
