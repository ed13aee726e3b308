#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.hpp"
#include "platform/path.hpp"
#include "tools/cli/kinds.hpp"
#include "tools/output/output_sink.hpp"
#include "tools/text/code_page.hpp"

// The commands of the vemra tool, over the core. Each takes the kind, its
// options and the streams it was handed, writes its results to `out` and
// its failures, one line each starting "vemra: ", to `err`, and answers the
// exit status: 0 done, 1 failed (or, for check, some file would not
// translate). Each flushes `out` before it returns: when the results could
// not be written whole, that is a failure too, told on `err` (or, when the
// reader of a pipe went away, in silence). `kind` is "experiment" or
// "environment" (or, where a command takes it, "auto").
namespace vemra::tool {

// What a command reads and writes besides its files.
struct CommandStreams {
  std::istream& in;   // standard input, where build reads a JSON form named -
  OutputBuffer& out;  // the results
  OutputBuffer& err;  // the failures, a line each
};

struct TranslateOptions {
  Path file{};
  FileSystem* file_system = &NativeFileSystem();
};

// Copies the file beside itself and re-bases the copy's arrays; prints the
// copy's path. After a re-indexing failure also says where the copy was left.
int TranslateCommand(KindOrAuto kind, const TranslateOptions& options, CommandStreams& streams);

// Where a count of the files checked so far may go: nowhere, or to a
// terminal on `err`, alone or shared with the results.
enum class ProgressLine { kNone, kAlone, kSharedWithResults };

// The files that check and show are given, as the command line gives them
// (UTF-8): names, -r, --files-from and -0, --ext, --glob, -L, --verbose, -j.
struct FileOptions {
  std::vector<std::string> files{};
  bool recursive = false;
  bool follow_links = false;
  bool verbose = false;
  std::string files_from{};
  bool nul_separated = false;
  std::vector<std::string> extensions{};
  std::vector<std::string> globs{};
  std::size_t jobs = 0;  // 0: the number of processors
};

struct ShowOptions {
  FileOptions files{};  // one file, or many (-r, --files-from, several names)
  bool json = false;    // the JSON form instead of the tree; over many files, JSON lines
  bool lines = false;   // with json, JSON lines even for one file
  bool csv = false;     // a table, a row a file
  std::vector<std::string> fields{};  // the columns of csv and of JSON lines
  const CodePage* code_page = &CodePage::Default();
  ProgressLine progress = ProgressLine::kNone;    // over many files
  FileSystem* file_system = &NativeFileSystem();  // where the one file is read
};

// The leading record of one file as a readable tree, or with `json` as its
// JSON form, which is printed only once the whole record has decoded. The
// record is read once, from `file_system`, or from standard input when the
// file names it (see NamesStandardInput). Over many files (or with `lines`
// or `csv`), a JSON line or a row a file, as check answers them.
int ShowCommand(KindOrAuto kind, const ShowOptions& options, CommandStreams& streams);

struct BuildOptions {
  Path json_file{};  // - for `in`
  Path output{};     // - for `out`
};

// Writes the record that the JSON form in `json_file` describes to `output`
// (see WriteOutput), or to `out`, once it is whole.
int BuildCommand(Kind kind, const BuildOptions& options, CommandStreams& streams);

// Which JSON Schema: of the record's JSON form (show --json), of a line of
// check --json, or of a line of show --json over many files.
enum class SchemaForm { kRecord, kAnswer, kLines };

struct SchemaOptions {
  SchemaForm form = SchemaForm::kRecord;
};

// The JSON Schema of the JSON form of `kind`'s record, or of a line.
int SchemaCommand(KindOrAuto kind, const SchemaOptions& options, CommandStreams& streams);

struct CheckOptions {
  FileOptions files{};
  bool json = false;         // one JSON object a line
  bool failed_only = false;  // only the files that would not translate
  bool print0 = false;       // with failed_only: the names alone, NUL-ended
  ProgressLine progress = ProgressLine::kNone;
};

// For each file, what a translation would answer, without touching the disk:
// one line each, or with `json` one JSON object a line, in the order of the
// files (and of each walk) whatever the number of jobs checking them at
// once. "-" is standard input. When there are many files, a line on `err`
// counts them as `progress` allows; at the end a summary line there tells
// how many files would translate and how many would not, by outcome.
int CheckCommand(KindOrAuto kind, const CheckOptions& options, CommandStreams& streams);

// The exit status once the results are written whole: `status`, or 1 and
// why not (on `err`) when they could not be.
int StatusOnceWritten(CommandStreams& streams, int status);

}  // namespace vemra::tool
