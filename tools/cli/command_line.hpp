#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/path.hpp"
#include "tools/cli/kinds.hpp"
#include "tools/output/output_sink.hpp"

namespace CLI {
class App;
}

// The command line: each command defines its own options and arguments on
// its own CLI11 App, only when it is the one that runs (the files show.cpp,
// check.cpp, translate.cpp, build.cpp and schema.cpp), and Run picks it.
namespace vemra::tool {

struct CommandStreams;

// What a file argument of the command line names: the word itself, or, where
// the shell leaves wildcards to the program (Windows), the names a pattern
// matches. Empty: every word is itself.
using FileNames = std::function<std::vector<std::string>(const std::string& word)>;

// What runs a command once its words are parsed, with the streams it is
// handed.
using CommandRun = std::function<int(CommandStreams& streams)>;

// Adds a command's footer, options and arguments to `command` and answers
// what runs it. `names` outlives the run.
using CommandDefinition = CommandRun (*)(CLI::App& command, const FileNames& names);

CommandRun DefineTranslate(CLI::App& command, const FileNames& names);
CommandRun DefineShow(CLI::App& command, const FileNames& names);
CommandRun DefineBuild(CLI::App& command, const FileNames& names);
CommandRun DefineSchema(CLI::App& command, const FileNames& names);
CommandRun DefineCheck(CLI::App& command, const FileNames& names);

// The whole command line, argv[0] first: parses it, runs the command and
// answers the exit status (2 for wrong usage). Results go to `streams.out`,
// failures to `streams.err`.
int Run(int argc, char** argv, const FileNames& names, CommandStreams& streams);

// Whether Run answers these words without parsing them and without the
// standard streams: `vemra --version` alone.
bool VersionAlone(int argc, char** argv);

// --- what the commands' definitions share ---

// The kind argument, parsed into `kind` (a word that names no kind is a
// usage error); a KindOrAuto also takes auto, the kind found by trying both.
void AddKind(CLI::App& command, Kind& kind);
void AddKind(CLI::App& command, KindOrAuto& kind);

// Arguments arrive as UTF-8 (WTF-8 on Windows, from the wide command line).
Path ToPath(const std::string& argument);

// One line on `err` that names what was wrong, and where to read more;
// answers 2.
int UsageError(OutputBuffer& err, const std::string& command, const std::string& what);

// Every name the file arguments `words` give, in order.
std::vector<std::string> FileArguments(const std::vector<std::string>& words,
                                       const FileNames& names);

// The one name the file argument `word` gives into `name`; false, after a
// usage error of `command` on `err`, when a pattern gives several.
bool OneFileArgument(OutputBuffer& err, const std::string& command, const std::string& word,
                     const FileNames& names, std::string& name);

}  // namespace vemra::tool
