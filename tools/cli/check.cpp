// vemra check: what a translation would answer for each file, writing nothing.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <thread>

#include "platform/directory_walk.hpp"
#include "platform/standard_streams.hpp"
#include "tools/cli/command_line.hpp"
#include "tools/cli/commands.hpp"
#include "tools/cli/kinds.hpp"
#include "tools/cli/name_list.hpp"
#include "tools/cli/ordered_work.hpp"
#include "tools/form/json_writer.hpp"
#include "tools/form/tree_view.hpp"
#include "tools/output/source_stream.hpp"
#include "tools/output/standard_input.hpp"
#include "translator/file_source.hpp"
#include "translator/translator.hpp"

namespace vemra::tool {
namespace {

constexpr const char* kFooter =
    "Standard output: one line per file, \"NAME: CODE OUTCOME: REASON\" (a name or\n"
    "reason holding a control character or a byte that is not UTF-8 is quoted and\n"
    "escaped as show quotes texts), or with --json one JSON object a line.\n"
    "Standard error: a count while it runs on a terminal, and a summary line at\n"
    "the end: files, how many would translate, how many would not, by outcome.";

// The names --files-from gives, one a line or NUL-separated; "-" reads them
// from standard input. A name "-" in a list is the file of that name.
bool ReadNames(const std::string& list, bool nul_separated, std::vector<std::string>& names) {
  std::vector<std::string> read;
  if (list == "-") {
    StandardInputFileSystem input;
    std::unique_ptr<File> file = input.OpenSource(VEMRA_PATH("-"));
    FileSource source(*file, kUnknownSize);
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

// The counting line on a terminal, drawn at most ten times a second. When
// the results go to the same terminal, it is wiped before each of them.
class Progress {
 public:
  Progress(std::ostream& err, ProgressLine mode, std::size_t total)
      : err_(err), mode_(mode), total_(total) {}
  // The summary line takes its place.
  ~Progress() {
    if (shown_ != 0) Wipe();
  }

  void BeforeResult() {
    if (mode_ == ProgressLine::kSharedWithResults && shown_ != 0) Wipe();
  }

  void Update(std::size_t done, std::size_t failing) {
    if (mode_ == ProgressLine::kNone) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < std::chrono::milliseconds(100) && done != total_) return;
    last_ = now;
    std::string line = "\rvemra check: " + std::to_string(done) + " of " + std::to_string(total_) +
                       " files, " + std::to_string(failing) + " would not translate";
    const std::size_t length = line.size();
    if (length < shown_) line.append(shown_ - length, ' ');
    err_ << line << std::flush;
    shown_ = length;
  }

 private:
  void Wipe() {
    err_ << '\r' << std::string(shown_, ' ') << '\r' << std::flush;
    shown_ = 0;
  }

  std::ostream& err_;
  ProgressLine mode_;
  std::size_t total_;
  std::size_t shown_ = 0;  // length of the line on screen
  std::chrono::steady_clock::time_point last_{};
};

// "1 file", "2 files".
std::string CountOf(std::size_t count, const char* one, const char* many = nullptr) {
  std::string text = std::to_string(count) + ' ';
  if (count == 1) return text + one;
  return many != nullptr ? text + many : text + one + 's';
}

// One file's answer, as a line of text or one JSON object. In the line the
// name and the text are made safe: no name can end the line or forge one.
void WriteCheckLine(bool json, const Path& file, int code, std::string_view outcome,
                    const std::string& description, const std::string& hint, OutputBuffer& out) {
  if (json) {
    {
      JsonWriter writer(out, /*compact=*/true);
      writer.BeginObject();
      writer.Key("File");
      writer.String(DisplayPath(file));
      writer.Key("Error");
      writer.Integer(code);
      writer.Key("Outcome");
      writer.String(outcome);
      writer.Key("ErrorDescription");
      writer.String(description);
      writer.EndObject();
    }
    out << '\n';
    return;
  }
  out << LineSafe(DisplayPath(file)) << ": " << code << ' ' << outcome;
  if (!description.empty()) out << ": " << LineSafe(description) << hint;
  out << '\n';
}
}  // namespace

int CheckCommand(std::string_view kind, const std::vector<Path>& names, const CheckOptions& options,
                 OutputBuffer& out, std::ostream& err) {
  std::vector<Path> files;
  WalkReport walk;
  for (const Path& name : names) {
    if (options.recursive && !NamesStandardInput(name) && IsDirectory(name)) {
      WalkDirectory(name, files, walk);
    } else {
      files.push_back(name);
    }
  }
  for (const std::string& failure : walk.failures) err << "vemra: " << failure << '\n';
  return WithKind(kind, [&](auto traits) {
    using Traits = typename decltype(traits)::type;
    using Outcome = typename Traits::Outcome;
    struct Answer {
      Outcome outcome;
      std::string description;
      std::string hint;
    };
    // A progress line is worth it only when the files take a while.
    constexpr std::size_t kManyFiles = 20;
    std::size_t failing = 0;
    std::map<int, std::size_t> by_outcome;
    {
      Progress line(err, files.size() > kManyFiles ? options.progress : ProgressLine::kNone,
                    files.size());
      RunInOrder<Answer>(
          files.size(), options.jobs,
          [&](std::size_t i) {
            StandardInputFileSystem standard_input;
            const bool from_input = NamesStandardInput(files[i]);
            Translator<Traits> translator(from_input ? standard_input : NativeFileSystem());
            translator.Check(files[i]);
            Answer answer{translator.Error(), translator.ErrorDescription(), {}};
            if (answer.outcome == Outcome::TranslateError) {
              answer.hint = OtherKindHint(kind, files[i]);
            }
            return answer;
          },
          [&](std::size_t i, Answer answer) {
            failing += answer.outcome == Outcome::NoError ? 0 : 1;
            ++by_outcome[static_cast<int>(answer.outcome)];
            if (!options.failed_only || answer.outcome != Outcome::NoError) {
              line.BeforeResult();
              WriteCheckLine(options.json, files[i], static_cast<int>(answer.outcome),
                             OutcomeName(answer.outcome), answer.description, answer.hint, out);
              // Line by line while someone watches the count; in one go otherwise.
              if (options.progress != ProgressLine::kNone) out.Flush();
            }
            line.Update(i + 1, failing);
          });
      out.Flush();
    }
    err << "vemra check: " << CountOf(files.size(), "file") << ", " << files.size() - failing
        << " would translate, " << failing << " would not";
    if (failing != 0) {
      err << " (";
      const char* separator = "";
      for (const auto& [code, count] : by_outcome) {
        if (code == static_cast<int>(Outcome::NoError)) continue;
        err << separator << count << ' ' << OutcomeName(static_cast<Outcome>(code));
        separator = ", ";
      }
      err << ')';
    }
    if (walk.skipped != 0) err << "; " << walk.skipped << " skipped, not regular files";
    if (!walk.failures.empty()) {
      err << "; " << CountOf(walk.failures.size(), "directory", "directories") << " not read";
    }
    err << '\n' << std::flush;
    return StatusOnceWritten(out, err, failing == 0 && walk.failures.empty() ? 0 : 1);
  });
}

CommandRun DefineCheck(CLI::App& command, const FileNames& names) {
  struct Arguments {
    CheckOptions options;
    std::string files_from;
    bool nul_separated = false;
    std::string kind;
    std::vector<std::string> files;
  };
  auto given = std::make_shared<Arguments>();
  CheckOptions& parsed = given->options;
  command.footer(kFooter);
  command.add_flag("--json", parsed.json, "one JSON object a line");
  command.add_flag("--failed", parsed.failed_only, "print only the files that would not translate");
  command.add_flag("-r,--recursive", parsed.recursive,
                   "check the regular files below each directory named, in the byte order of "
                   "their names; links are not followed, FIFOs and devices not opened");
  CLI::Option* from =
      command.add_option("--files-from", given->files_from,
                         "read the names to check from FILE, one a line (- for standard input)");
  command
      .add_flag("-0,--null", given->nul_separated, "the names in --files-from end with a NUL byte")
      ->needs(from);
  parsed.jobs = 0;  // the number of processors, asked only when check runs
  command
      .add_option("-j,--jobs", parsed.jobs,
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
  AddKind(command, given->kind);
  command.add_option("files", given->files, "paths of the data files (- for standard input)");
  return [given, &names](OutputBuffer& out) {
    CheckOptions options = given->options;
    // Only the files named: a list's name (--files-from) is never a pattern.
    std::vector<std::string> files = FileArguments(given->files, names);
    const std::string& files_from = given->files_from;
    if (files.empty() && files_from.empty()) {
      return UsageError("vemra check", "no files to check: name them, or give --files-from");
    }
    // Standard input can be read only once, by whatever name it is given
    // (-, /dev/stdin, /dev/fd/0): one pipe is never read twice nor split
    // between workers.
    const auto input = [](const std::string& name) { return NamesStandardInput(ToPath(name)); };
    if (std::count_if(files.begin(), files.end(), input) +
            (!files_from.empty() && input(files_from) ? 1 : 0) >
        1) {
      return UsageError("vemra check", "standard input (-) can be read only once");
    }
    if (!files_from.empty() && !ReadNames(files_from, given->nul_separated, files)) return 1;
    std::vector<Path> paths;
    for (const std::string& name : files) paths.push_back(ToPath(name));
    if (IsTerminal(StandardStream::kError)) {
      options.progress = IsTerminal(StandardStream::kOutput) ? ProgressLine::kSharedWithResults
                                                             : ProgressLine::kAlone;
    }
    if (options.jobs == 0) options.jobs = std::max(1u, std::thread::hardware_concurrency());
    return CheckCommand(given->kind, paths, options, out, std::cerr);
  };
}

}  // namespace vemra::tool
