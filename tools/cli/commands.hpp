#pragma once

#include <cstddef>
#include <istream>
#include <string_view>
#include <vector>

#include "platform/file_system.hpp"
#include "platform/path.hpp"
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

inline constexpr std::string_view kExperiment = "experiment";
inline constexpr std::string_view kEnvironment = "environment";

// What a command reads and writes besides its files.
struct CommandStreams {
  std::istream& in;   // standard input, where build reads a JSON form named -
  OutputBuffer& out;  // the results
  OutputBuffer& err;  // the failures, a line each
};

struct TranslateOptions {
  Path file;
  FileSystem* file_system = &NativeFileSystem();
};

// Copies the file beside itself and re-bases the copy's arrays; prints the
// copy's path. After a re-indexing failure also says where the copy was left.
int TranslateCommand(std::string_view kind, const TranslateOptions& options,
                     CommandStreams& streams);

struct ShowOptions {
  Path file;
  bool json = false;  // the JSON form instead of the tree
  const CodePage* code_page = &CodePage::Default();
  FileSystem* file_system = &NativeFileSystem();
};

// The leading record as a readable tree, or with `json` as its JSON form,
// which is printed only once the whole record has decoded. The record is
// read once, from `file_system`, or from standard input when `file` names it
// (see NamesStandardInput). (Over many files, show runs as check does:
// RunOverNamedFiles.)
int ShowCommand(std::string_view kind, const ShowOptions& options, CommandStreams& streams);

struct BuildOptions {
  Path json_file;  // - for `in`
  Path output;     // - for `out`
};

// Writes the record that the JSON form in `json_file` describes to `output`
// (see WriteOutput), or to `out`, once it is whole.
int BuildCommand(std::string_view kind, const BuildOptions& options, CommandStreams& streams);

// Which JSON Schema: of the record's JSON form (show --json), of a line of
// check --json, or of a line of show --json over many files.
enum class SchemaForm { kRecord, kAnswer, kLines };

struct SchemaOptions {
  SchemaForm form = SchemaForm::kRecord;
};

// The JSON Schema of the JSON form of `kind`'s record, or of a line.
int SchemaCommand(std::string_view kind, const SchemaOptions& options, CommandStreams& streams);

// Where a count of the files checked so far may go: nowhere, or to a
// terminal on `err`, alone or shared with the results.
enum class ProgressLine { kNone, kAlone, kSharedWithResults };

struct CheckOptions {
  std::vector<Path> names;
  bool json = false;         // one JSON object a line
  bool failed_only = false;  // only the files that would not translate
  bool recursive = false;    // walk the directories among the names
  ProgressLine progress = ProgressLine::kNone;
  std::size_t jobs = 1;
};

// For each file, what a translation would answer, without touching the disk:
// one line each, or with `json` one JSON object a line, in the order of
// `names` (and of each walk) whatever the number of `jobs` checking them at
// once. "-" is standard input. When there are many files, a line on `err`
// counts them as `progress` allows; at the end a summary line there tells
// how many files would translate and how many would not, by outcome. (The
// command line's check, with its lists and filters, is RunOverNamedFiles.)
int CheckCommand(std::string_view kind, const CheckOptions& options, CommandStreams& streams);

// The exit status once the results are written whole: `status`, or 1 and
// why not (on `err`) when they could not be.
int StatusOnceWritten(CommandStreams& streams, int status);

}  // namespace vemra::tool
