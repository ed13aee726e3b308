// vemra: look into, check, build and translate ORMIS data files.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tools/cli/commands.hpp"
#include "tools/cli/name_list.hpp"
#include "tools/output/output_sink.hpp"
#include "tools/output/source_stream.hpp"
#include "tools/output/standard_input.hpp"
#include "tools/text/code_page.hpp"
#include "translator/file_source.hpp"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "tools/cli/wildcards.hpp"
#include "tools/text/unicode.hpp"
#else
#include <unistd.h>

#include <csignal>
#endif

namespace {

using vemra::Path;
using vemra::tool::CodePage;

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

constexpr const char* kCheckFooter =
    "Standard output: one line per file, \"NAME: CODE OUTCOME: REASON\" (a name or\n"
    "reason holding a control character or a byte that is not UTF-8 is quoted and\n"
    "escaped as show quotes texts), or with --json one JSON object a line.\n"
    "Standard error: a count while it runs on a terminal, and a summary line at\n"
    "the end: files, how many would translate, how many would not, by outcome.";

bool IsTerminal(std::FILE* stream) {
#ifdef _WIN32
  return _isatty(_fileno(stream)) != 0;
#else
  return ::isatty(fileno(stream)) != 0;
#endif
}

// Arguments arrive as UTF-8 (WTF-8 on Windows, from the wide command line).
Path ToPath(const std::string& argument) {
#ifdef _WIN32
  return vemra::tool::Wtf8ToWide(argument).value_or(std::wstring());
#else
  return argument;
#endif
}

std::string KnownCodePages() {
  std::string out;
  for (const CodePage& page : CodePage::All()) {
    if (!out.empty()) out += ", ";
    out += std::to_string(page.Number()) + " (" + page.Name() + ")";
  }
  return out;
}

std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1] ? 1 : 0)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// " (did you mean check?)" when one of `known` is a slip away from `word`.
std::string Suggestion(std::string_view word, const std::vector<std::string>& known) {
  const std::string* best = nullptr;
  std::size_t best_distance = 0;
  for (const std::string& candidate : known) {
    const std::size_t distance = EditDistance(word, candidate);
    if (best == nullptr || distance < best_distance) best = &candidate, best_distance = distance;
  }
  if (best == nullptr || best_distance > std::max<std::size_t>(1, best->size() / 3)) return {};
  return " (did you mean " + *best + "?)";
}

const std::vector<std::string> kKinds = {std::string(vemra::tool::kExperiment),
                                         std::string(vemra::tool::kEnvironment)};

CLI::Option* AddKind(CLI::App* command, std::string& kind) {
  return command->add_option("kind", kind, "experiment or environment")
      ->required()
      ->check(
          [](const std::string& word) -> std::string {
            if (std::find(kKinds.begin(), kKinds.end(), word) != kKinds.end()) return {};
            return "unknown kind '" + word + "'" + Suggestion(word, kKinds) +
                   "; the kinds are experiment and environment";
          },
          // The help lists the kinds; the bash completion reads them there.
          "{" + kKinds[0] + "," + kKinds[1] + "}");
}

// The option names a command takes, as they are written.
std::vector<std::string> OptionNames(const CLI::App& command) {
  std::vector<std::string> names = {"--help"};
  for (const CLI::Option* option : command.get_options()) {
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    for (const std::string& name : option->get_snames()) names.push_back("-" + name);
  }
  return names;
}

// One line that names what was wrong, and where to read more.
int UsageError(const std::string& command, const std::string& what) {
  std::cerr << command << ": " << what << "\nTry '" << command << " --help'.\n";
  return 2;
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
  std::string text = error.what();
  // CLI11 names the failing argument before its own text: "kind: unknown kind ...".
  if (const std::size_t colon = text.find(": unknown kind"); colon != std::string::npos) {
    text.erase(0, colon + 2);
  }
  return text;
}

// The names --files-from gives, one a line or NUL-separated; "-" reads them
// from standard input. A name "-" in a list is the file of that name.
bool ReadNames(const std::string& list, bool nul_separated, std::vector<std::string>& names) {
  using namespace vemra::tool;
  std::vector<std::string> read;
  if (list == "-") {
    StandardInputFileSystem input;
    std::unique_ptr<vemra::File> file = input.OpenSource(VEMRA_PATH("-"));
    vemra::FileSource source(*file, kUnknownSize);
    SourceStreamBuf buffer(source);
    std::istream in(&buffer);
    read = ReadNameList(in, nul_separated);
  } else {
    std::ifstream in(std::filesystem::path(ToPath(list)), std::ios::binary);
    if (!in) {
      std::cerr << "vemra: cannot open the list of names " << list << ": " << std::strerror(errno)
                << '\n';
      return false;
    }
    read = ReadNameList(in, nul_separated);
  }
  for (std::string& name : read) names.push_back(name == "-" ? "./-" : std::move(name));
  return true;
}

int Run(int argc, char** argv) {
  CLI::App app{kDescription, "vemra"};
  app.require_subcommand(1);
  app.set_version_flag("--version", "vemra " VEMRA_PACKAGE_VERSION);
  std::string kind;
  std::string file;
  std::string json_file;
  std::string output;
  std::string code_page_name = std::to_string(CodePage::kDefault);
  std::vector<std::string> files;
  bool json = false;

  CLI::App* translate = app.add_subcommand("translate", "translate one data file");
  translate->footer(
      "Standard output: the copy's path. Standard error: on failure one line with the\n"
      "outcome code, its name and the reason.");
  AddKind(translate, kind);
  translate->add_option("file", file, "path of the data file")->required();

  CLI::App* show = app.add_subcommand(
      "show", "show the leading record: every field with its byte offset, or as JSON");
  show->footer(
      "Standard output: the record as a tree, or its JSON form (printed only once the\n"
      "whole record has decoded). Standard error: why it does not decode. FILE - is\n"
      "standard input.");
  show->add_flag("--json", json, "print the record's JSON form, for scripts and for build");
  show->add_option("--code-page", code_page_name,
                   "the 8-bit code page the texts were written in (default 1252); one of " +
                       KnownCodePages())
      ->check([](const std::string& name) -> std::string {
        return CodePage::Find(name) != nullptr
                   ? std::string()
                   : "unknown code page " + name + "; known: " + KnownCodePages();
      });
  AddKind(show, kind);
  show->add_option("file", file, "path of the data file, or - for standard input")->required();

  CLI::App* build = app.add_subcommand(
      "build", "write the record that a JSON form (as show --json prints it) describes");
  build->footer("Writes only OUTPUT. Standard error: why the JSON was refused.");
  AddKind(build, kind);
  build->add_option("json", json_file, "path of the JSON form; - for standard input")->required();
  build
      ->add_option("output", output,
                   "path of the data file to write (a link is followed, a pipe or a device "
                   "written directly); - for standard output")
      ->required();

  CLI::App* schema = app.add_subcommand("schema", "print the JSON Schema (2020-12) of show --json");
  schema->footer("Standard output: the schema.");
  AddKind(schema, kind);

  CLI::App* check = app.add_subcommand(
      "check", "tell for each file what a translation would answer, writing nothing");
  check->footer(kCheckFooter);
  vemra::tool::CheckOptions options;
  check->add_flag("--json", options.json, "one JSON object a line");
  check->add_flag("--failed", options.failed_only, "print only the files that would not translate");
  check->add_flag("-r,--recursive", options.recursive,
                  "check the regular files below each directory named, in the byte order of "
                  "their names; links are not followed, FIFOs and devices not opened");
  std::string files_from;
  CLI::Option* from =
      check->add_option("--files-from", files_from,
                        "read the names to check from FILE, one a line (- for standard input)");
  bool nul_separated = false;
  check->add_flag("-0,--null", nul_separated, "the names in --files-from end with a NUL byte")
      ->needs(from);
  options.jobs = 0;  // the number of processors, asked only when check runs
  check
      ->add_option("-j,--jobs", options.jobs,
                   "files checked at once (default: the number of processors); the output "
                   "is the same, in the order of the files")
      ->check(
          [](const std::string& count) -> std::string {
            const bool digits =
                !count.empty() && count.find_first_not_of("0123456789") == count.npos;
            return digits && count.find_first_not_of('0') != count.npos
                       ? std::string()
                       : "the number of jobs is a whole number from 1 on, not '" + count + "'";
          },
          "N");
  AddKind(check, kind);
  check->add_option("files", files, "paths of the data files (- for standard input)");

  // The first word picks the command; CLI11 would only say one is required.
  std::vector<std::string> commands;
  for (const CLI::App* command : app.get_subcommands({})) commands.push_back(command->get_name());
  if (argc > 1) {
    const std::string first = argv[1];
    if (first.size() > 1 && first.front() == '-') {
      if (first != "-h" && first != "--help" && first != "--version") {
        return UsageError(
            "vemra", "unknown option '" + first + "'" + Suggestion(first, {"--help", "--version"}));
      }
    } else if (std::find(commands.begin(), commands.end(), first) == commands.end()) {
      return UsageError("vemra", "unknown command '" + first + "'" + Suggestion(first, commands));
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == 0) {  // --help, --version: checked like any output
      std::ostringstream text;
      app.exit(error, text, std::cerr);
      vemra::tool::OutputSink out(vemra::tool::OutputSink::StandardOutput(), "standard output");
      out << text.str();
      out.Flush();
      if (!out.Failed()) return 0;
      if (!out.Failure().empty()) std::cerr << "vemra: " << out.Failure() << '\n';
      return 1;
    }
    for (const CLI::App* command : app.get_subcommands({})) {
      if (command->parsed()) {
        return UsageError("vemra " + command->get_name(), ParseFailure(*command, error));
      }
    }
    return UsageError("vemra", argc > 1 ? ParseFailure(app, error)
                                        : "a command is required: one of translate, show, "
                                          "build, schema, check");
  }

  using namespace vemra::tool;
  // Results go to standard output through a buffer of our own, written with
  // the system's call: every failure to write is seen and told.
  OutputSink out(OutputSink::StandardOutput(), "standard output");
  if (translate->parsed()) return TranslateCommand(kind, ToPath(file), out, std::cerr);
  if (show->parsed()) {
    return ShowCommand(kind, ToPath(file), json, *CodePage::Find(code_page_name), out, std::cerr);
  }
  if (build->parsed()) {
    return BuildCommand(kind, ToPath(json_file), ToPath(output), std::cin, std::cout, std::cerr);
  }
  if (schema->parsed()) return SchemaCommand(kind, out, std::cerr);
  if (files.empty() && files_from.empty()) {
    return UsageError("vemra check", "no files to check: name them, or give --files-from");
  }
  // Standard input can be read once only.
  if (std::count(files.begin(), files.end(), "-") + (files_from == "-" ? 1 : 0) > 1) {
    return UsageError("vemra check", "standard input (-) can be read only once");
  }
  if (!files_from.empty() && !ReadNames(files_from, nul_separated, files)) return 1;
  std::vector<Path> paths;
  for (const std::string& name : files) paths.push_back(ToPath(name));
  if (IsTerminal(stderr)) {
    options.progress = IsTerminal(stdout) ? ProgressLine::kSharedWithResults : ProgressLine::kAlone;
  }
  if (options.jobs == 0) options.jobs = std::max(1u, std::thread::hardware_concurrency());
  return CheckCommand(kind, paths, options, out, std::cerr);
}

}  // namespace

#ifdef _WIN32
// Paths stay UTF-16 from the command line to the file system; output is
// UTF-8, byte for byte as on other systems.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  for (const std::wstring& word :
       vemra::tool::ExpandFileArguments(std::vector<std::wstring>(argv, argv + argc))) {
    arguments.push_back(vemra::tool::WideToWtf8(word));
  }
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  const UINT console = GetConsoleOutputCP();
  if (console != 0) SetConsoleOutputCP(CP_UTF8);
  const int status = Run(static_cast<int>(arguments.size()), pointers.data());
  std::cout.flush();
  if (console != 0) SetConsoleOutputCP(console);
  return status;
}
#else
int main(int argc, char** argv) {
  // A file-size limit must show up as a write error, not end the process.
  std::signal(SIGXFSZ, SIG_IGN);
  std::ios::sync_with_stdio(false);
  return Run(argc, argv);
}
#endif
