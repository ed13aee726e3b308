// vemra: translate ORMIS data files on the command line.
#include <CLI/CLI.hpp>
#include <csignal>
#include <iostream>
#include <string>

#include "translator/translator.hpp"

namespace {

constexpr const char* kDescription =
    "Translates an ORMIS data file: copies it beside itself under a temporary name\n"
    "and rewrites the leading record of the copy so that every dynamic array starts\n"
    "at index 0. The source is never changed.\n"
    "\n"
    "Kinds:\n"
    "  experiment   a file that begins with an ExpConfig record; the copy ends in .ctmp\n"
    "  environment  a file that begins with an MdtaHeader record; the copy ends in .mtmp\n"
    "\n"
    "On success the copy's path is printed on standard output and the copy stays for\n"
    "the caller to read and delete. On failure the exit status is 1 and standard error\n"
    "holds the outcome code, its name and what went wrong; wrong usage exits with 2.";

template <class Traits>
int Translate(const std::string& file) {
  vemra::Translator<Traits> translator;
  if (translator.Translate(file)) {
    std::cout << translator.TempFile() << '\n';
    return 0;
  }
  std::cerr << "vemra: " << static_cast<int>(translator.Error()) << ' '
            << vemra::OutcomeName(translator.Error()) << ": " << translator.ErrorDescription()
            << '\n';
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // A file-size limit must show up as a write error, not end the process.
  std::signal(SIGXFSZ, SIG_IGN);

  CLI::App app{kDescription, "vemra"};
  app.require_subcommand(1);
  std::string kind;
  std::string file;
  CLI::App* translate = app.add_subcommand("translate", "translate one data file");
  translate->add_option("kind", kind, "experiment or environment")
      ->required()
      ->check(CLI::IsMember({"experiment", "environment"}));
  translate->add_option("file", file, "path of the data file")->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == 0) return app.exit(error);  // --help
    std::cerr << "vemra: " << error.what() << "\n\n" << app.help();
    return 2;
  }
  return kind == "experiment" ? Translate<vemra::CdtaTraits>(file)
                              : Translate<vemra::MdtaTraits>(file);
}
