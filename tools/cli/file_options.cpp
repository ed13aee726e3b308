/*
 * Defines the options by which a command takes many files and carries them into a run. The parser
 * fills a FileOptions, whose names may come from the command line, from a list, or from both.
 * RunOverNamedFiles settles the number of jobs, has OpenedNames join those sources into one stream
 * of names, and passes it to RunOverFiles. It does not look for a repeated standard input itself,
 * so callers use RefuseStandardInput first.
 */
#include "tools/cli/file_options.hpp"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <thread>

#include "platform/standard_streams.hpp"
#include "tools/cli/command_line.hpp"
#include "tools/cli/file_verdict.hpp"
#include "tools/cli/many_files.hpp"
#include "tools/cli/ordered_work.hpp"
#include "tools/output/source_stream.hpp"
#include "tools/output/standard_input.hpp"
#include "translator/file_source.hpp"

namespace vemra::tool {

// Answers 0 to go on, or the usage status. The names and the list are counted together: "-" with
// "/dev/stdin" gives 2, and one "-" with "--files-from -" gives 1 + 1, so both are refused.
int RefuseStandardInput(OutputBuffer& err, const std::string& command, KindOrAuto kind,
                        const std::vector<std::string>& files, const std::string& files_from) {
  // Standard input can be read once only, by whatever name it is given (-,
  // /dev/stdin, /dev/fd/0): one pipe is never read twice nor split between
  // workers.
  const auto input = [](const std::string& name) { return NamesStandardInput(ToPath(name)); };
  const auto named = std::count_if(files.begin(), files.end(), input);
  if (named + (!files_from.empty() && input(files_from) ? 1 : 0) > 1) {
    return UsageError(err, command, "standard input (-) can be read only once");
  }
  // Finding the kind means trying both, which takes more than one read. Only data files count
  // here: a list on standard input goes well with auto.
  if (named != 0 && kind == kAuto) {
    return UsageError(err, command,
                      "the kind of standard input (-) cannot be found, for it can be read only "
                      "once: name its kind");
  }
  return 0;
}

// Standard error is asked first because the count is drawn there; standard output only decides
// whether results share the screen with it.
ProgressLine ProgressOnTerminal() {
  if (!IsTerminal(StandardStream::kError)) return ProgressLine::kNone;
  return IsTerminal(StandardStream::kOutput) ? ProgressLine::kSharedWithResults
                                             : ProgressLine::kAlone;
}

// The options are bound by reference, so `options` has to stay in place until parsing is done.
void AddFileOptions(CLI::App& command, FileOptions& options) {
  command.add_flag("-r,--recursive", options.recursive,
                   "take the regular files below each directory named, in the byte order of "
                   "their names; links are not followed, FIFOs and devices not opened");
  command.add_flag("-L,--follow", options.follow_links,
                   "with -r, follow links; a directory met again below itself is named as a "
                   "loop and not walked again");
  // Without allow_extra_args(false) a vector option would go on taking words: in "--ext csv data"
  // the name "data" would become a second extension. The same holds for --glob.
  command
      .add_option("--ext", options.extensions,
                  "with -r, only the files whose name ends in .EXT, in any case "
                  "(repeatable; default: every regular file)")
      ->type_name("EXT")
      ->allow_extra_args(false);
  command
      .add_option("--glob", options.globs,
                  "with -r, only the files that match PATTERN (*, **, ?, [...]; with a / "
                  "against the path below the directory named; !PATTERN leaves out; "
                  "repeatable)")
      ->type_name("PATTERN")
      ->allow_extra_args(false);
  command.add_flag("--verbose", options.verbose,
                   "name each file a walk skipped (not a regular file) or left out");
  CLI::Option* from = command.add_option(
      "--files-from", options.files_from,
      "read the names from FILE, one a line (- for standard input); a line longer than a "
      "path can be is refused");
  command
      .add_flag("-0,--null", options.nul_separated, "the names in --files-from end with a NUL byte")
      ->needs(from);
  // The check sees the word as typed, before it is converted to a number; an empty answer accepts
  // it.
  command
      .add_option("-j,--jobs", options.jobs,
                  "files at once, at most " + std::to_string(kMostJobs) +
                      " (default: the number of processors); the output is the same, in the "
                      "order of the files")
      ->check(
          [](const std::string& count) -> std::string {
            const bool digits =
                !count.empty() && count.find_first_not_of("0123456789") == count.npos;
            // Zero is refused however it is written ("0", "00"), so a 0 in options.jobs can only
            // mean that -j was not given.
            if (!digits || count.find_first_not_of('0') == count.npos) {
              return "the number of jobs is a whole number from 1 on, not '" + count + "'";
            }
            const std::string most = std::to_string(kMostJobs);
            // Comparing digits as text avoids overflow on a very long number. With leading zeros
            // gone, a longer text is a larger number, and equal lengths compare digit by digit: if
            // the most were 64, "100" and "65" would be refused and "9" accepted.
            const std::string value = count.substr(count.find_first_not_of('0'));
            if (value.size() > most.size() || (value.size() == most.size() && value > most)) {
              return "-j " + count + ": at most " + most + " jobs at once";
            }
            return {};
          },
          "N");
}

// A single directory or list can stand for any number of files, so -r and --files-from count as
// many even when they yield one.
bool ManyFiles(const FileOptions& options) {
  return options.recursive || !options.files_from.empty() || options.files.size() > 1;
}

std::size_t JobsOf(const FileOptions& options) {
  if (options.jobs != 0) return options.jobs;
  // hardware_concurrency may answer 0 when the number is not known; at least one job is needed.
  return std::max(1u, std::thread::hardware_concurrency());
}

// The list is read through a chain: list_ over list_buffer_ over list_source_ over list_file_.
// They are members because names_ is given list_ and may read it after this returns. False means
// the list could not be opened, with the reason already on `err`.
bool OpenedNames::Open(const FileOptions& options, OutputBuffer& err) {
  std::vector<Path> names;
  for (const std::string& name : options.files) names.push_back(ToPath(name));
  if (options.files_from == "-") {
    StandardInputFileSystem input;
    list_file_ = input.OpenSource(VEMRA_PATH("-"));
    // Standard input may be a pipe, which has no size to tell.
    list_source_ = std::make_unique<FileSource>(*list_file_, kUnknownSize);
  } else if (!options.files_from.empty()) {
    try {
      list_file_ = NativeFileSystem().OpenSource(ToPath(options.files_from));
      list_source_ = std::make_unique<FileSource>(*list_file_, list_file_->Size());
    } catch (const std::exception& error) {
      err << "vemra: cannot open the list of names " << options.files_from << ": " << error.what()
          << '\n';
      return false;
    }
  }
  // Without a list, list_ stays null and the NameStream is given only the names of the command
  // line.
  if (list_source_) {
    list_buffer_ = std::make_unique<SourceStreamBuf>(*list_source_);
    list_ = std::make_unique<std::istream>(list_buffer_.get());
  }
  NameOptions name_options{options.recursive, options.follow_links, options.extensions,
                           options.globs};
  // Makes ".csv" and "csv" the same extension. Only one dot goes, and only in this copy, not in
  // the caller's options.
  for (std::string& extension : name_options.extensions) {
    if (extension.starts_with('.')) extension.erase(0, 1);
  }
  names_ = std::make_unique<NameStream>(
      std::move(names), std::move(name_options), list_.get(),
      options.files_from == "-" ? std::string("standard input") : options.files_from,
      options.nul_separated);
  return true;
}

// `options` is taken by value because its verbose and jobs fields are overwritten from `files`;
// whatever the caller put there is lost.
int RunOverNamedFiles(KindOrAuto kind, const FileOptions& files, ManyFilesOptions options,
                      CommandStreams& streams) {
  options.verbose = files.verbose;
  options.jobs = JobsOf(files);
  // Owns the list and the name stream, so it has to live until RunOverFiles returns.
  OpenedNames opened;
  if (!opened.Open(files, streams.err)) return 1;
  return RunOverFiles(kind, opened.Names(), options, streams);
}

}  // namespace vemra::tool
