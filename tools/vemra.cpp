// vemra: look into, check, build and translate ORMIS data files.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "tools/code_page.hpp"
#include "tools/commands.hpp"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "tools/unicode.hpp"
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
    "JSON Schema of that JSON.\n"
    "\n"
    "Exit status: 0 done; 1 failed, or for check some file would not translate (the\n"
    "reason is on standard error); 2 wrong usage.";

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

CLI::Option* AddKind(CLI::App* command, std::string& kind) {
  return command->add_option("kind", kind, "experiment or environment")
      ->required()
      ->check(CLI::IsMember(
          {std::string(vemra::tool::kExperiment), std::string(vemra::tool::kEnvironment)}));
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
  AddKind(translate, kind);
  translate->add_option("file", file, "path of the data file")->required();

  CLI::App* show = app.add_subcommand(
      "show", "show the leading record: every field with its byte offset, or as JSON");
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
  show->add_option("file", file, "path of the data file")->required();

  CLI::App* build = app.add_subcommand(
      "build", "write the record that a JSON form (as show --json prints it) describes");
  AddKind(build, kind);
  build->add_option("json", json_file, "path of the JSON form")->required();
  build->add_option("output", output, "path of the data file to write")->required();

  CLI::App* schema = app.add_subcommand("schema", "print the JSON Schema (2020-12) of show --json");
  AddKind(schema, kind);

  CLI::App* check = app.add_subcommand(
      "check", "tell for each file what a translation would answer, writing nothing");
  check->add_flag("--json", json, "one JSON object a line");
  std::size_t jobs = 0;  // the number of processors, asked only by check
  check
      ->add_option("-j,--jobs", jobs,
                   "files checked at once (default: the number of processors); the output "
                   "is the same, in the order of the files")
      ->check(CLI::PositiveNumber);
  AddKind(check, kind);
  check->add_option("files", files, "paths of the data files")->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == 0) return app.exit(error);  // --help
    std::cerr << "vemra: " << error.what() << "\n\n" << app.help();
    return 2;
  }

  using namespace vemra::tool;
  if (translate->parsed()) return TranslateCommand(kind, ToPath(file), std::cout, std::cerr);
  if (show->parsed()) {
    return ShowCommand(kind, ToPath(file), json, *CodePage::Find(code_page_name), std::cout,
                       std::cerr);
  }
  if (build->parsed()) return BuildCommand(kind, ToPath(json_file), ToPath(output), std::cerr);
  if (schema->parsed()) return SchemaCommand(kind, std::cout);
  std::vector<Path> paths;
  for (const std::string& name : files) paths.push_back(ToPath(name));
  ProgressLine progress = ProgressLine::kNone;
  if (IsTerminal(stderr)) {
    progress = IsTerminal(stdout) ? ProgressLine::kSharedWithResults : ProgressLine::kAlone;
  }
  return CheckCommand(kind, paths, json, progress,
                      jobs != 0 ? jobs : std::max(1u, std::thread::hardware_concurrency()),
                      std::cout, std::cerr);
}

}  // namespace

#ifdef _WIN32
// Paths stay UTF-16 from the command line to the file system; output is
// UTF-8, byte for byte as on other systems.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) arguments.push_back(vemra::tool::WideToWtf8(argv[i]));
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  const UINT console = GetConsoleOutputCP();
  if (console != 0) SetConsoleOutputCP(CP_UTF8);
  const int status = Run(argc, pointers.data());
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
