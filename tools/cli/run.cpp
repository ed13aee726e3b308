// The command line: the table of commands, and the one that runs.
#include <CLI/CLI.hpp>
#include <sstream>
#include <string_view>

#include "tools/cli/command_line.hpp"
#include "tools/cli/commands.hpp"
#include "tools/cli/suggestion.hpp"
#include "tools/text/word_list.hpp"

namespace vemra::tool {
namespace {

constexpr const char* kDescription =
    "Looks into, checks, builds and translates ORMIS data files.\n"
    "\n"
    "Kinds:\n"
    "  experiment   a file that begins with an ExpConfig record; its copy ends in .ctmp\n"
    "  environment  a file that begins with an MdtaHeader record; its copy ends in .mtmp\n"
    "\n"
    "translate copies the file beside itself under a temporary name and rewrites the\n"
    "leading record of the copy so that every dynamic array starts at index 0; the\n"
    "copy's path is printed and the copy stays for the caller. show prints the leading\n"
    "record, check tells what a translation would answer without writing anything,\n"
    "build writes a record from the JSON that show --json prints, schema prints the\n"
    "JSON Schema of that JSON. A file named - is standard input (show, check).\n"
    "\n"
    "Output: results go to standard output (the copy's path, the record, the schema,\n"
    "check's line per file with its reason); failures go to standard error, one line\n"
    "each starting \"vemra:\", and so do check's count and summary. build writes only\n"
    "its output file.\n"
    "\n"
    "Exit status: 0 done; 1 failed, or for check some file would not translate; 2\n"
    "wrong usage.";

constexpr const char* kVersion = "vemra " VEMRA_PACKAGE_VERSION;

struct Command {
  const char* name;
  const char* summary;
  CommandDefinition define;
};

// In the order the help lists them.
constexpr Command kCommands[] = {
    {"translate", "translate one data file", DefineTranslate},
    {"show", "show the leading record: every field with its byte offset, or as JSON", DefineShow},
    {"build", "write the record that a JSON form (as show --json prints it) describes",
     DefineBuild},
    {"schema", "print the JSON Schema (2020-12) of show --json", DefineSchema},
    {"check", "tell for each file what a translation would answer, writing nothing", DefineCheck},
};

// The option names a command takes, as they are written.
std::vector<std::string> OptionNames(const CLI::App& command) {
  std::vector<std::string> names = {"--help"};
  for (const CLI::Option* option : command.get_options()) {
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    for (const std::string& name : option->get_snames()) names.push_back("-" + name);
  }
  return names;
}

// The line for a parse error of CLI11's, naming the unknown word it met.
std::string ParseFailure(const CLI::App& command, const CLI::ParseError& error) {
  const std::vector<std::string> extras = command.remaining();
  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr && !extras.empty()) {
    const std::string& word = extras.front();
    if (word.size() > 1 && word.front() == '-') {
      const std::string name = word.substr(0, word.find('='));
      return "unknown option '" + name + "'" + Suggestion(name, OptionNames(command));
    }
    return "unexpected argument '" + word + "'";
  }
  return error.what();
}

// The status and the line for a command line that did not parse (or, for
// --help and --version, the text asked for).
int ParseErrorStatus(CLI::App& app, const CLI::ParseError& error,
                     const std::vector<std::string>& commands, CommandStreams& streams) {
  if (error.get_exit_code() == 0) {  // --help, --version: checked like any output
    std::ostringstream text;
    std::ostringstream failure;
    app.exit(error, text, failure);
    streams.out << text.str();
    streams.err << failure.str();
    return StatusOnceWritten(streams, 0);
  }
  // A word before any command that is neither a command nor an option.
  if (const std::vector<std::string> extras = app.remaining(); !extras.empty()) {
    const std::string& word = extras.front();
    if (word.size() > 1 && word.front() == '-') {
      return UsageError(
          streams.err, "vemra",
          "unknown option '" + word + "'" + Suggestion(word, {"--help", "--version"}));
    }
    return UsageError(streams.err, "vemra",
                      "unknown command '" + word + "'" + Suggestion(word, commands));
  }
  for (const CLI::App* command : app.get_subcommands({})) {
    if (command->parsed()) {
      return UsageError(streams.err, "vemra " + command->get_name(), ParseFailure(*command, error));
    }
  }
  return UsageError(streams.err, "vemra",
                    "a command is required: one of " + WordList(commands, ", "));
}

}  // namespace

bool VersionAlone(int argc, char** argv) {
  return argc == 2 && std::string_view(argv[1]) == "--version";
}

int Run(int argc, char** argv, const FileNames& names, CommandStreams& streams) {
  // Answered before any parser is built, so that asking for the version
  // costs little more than starting; the line is the parser's.
  if (VersionAlone(argc, argv)) {
    streams.out << kVersion << '\n';
    return StatusOnceWritten(streams, 0);
  }
  CLI::App app{kDescription, "vemra"};
  app.require_subcommand(1);
  app.set_version_flag("--version", kVersion);
  // Each command defines its options when it is the one named, before its
  // words are parsed: a run builds only its own.
  CommandRun run;
  std::vector<std::string> commands;
  for (const Command& command : kCommands) {
    CLI::App* app_of_command = app.add_subcommand(command.name, command.summary);
    app_of_command->preparse_callback([&run, &names, app_of_command, &command](std::size_t) {
      run = command.define(*app_of_command, names);
    });
    commands.emplace_back(command.name);
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return ParseErrorStatus(app, error, commands, streams);
  }
  return run(streams);
}

}  // namespace vemra::tool
