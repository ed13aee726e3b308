#pragma once

#include <cstddef>
#include <istream>
#include <ostream>
#include <string_view>
#include <vector>

#include "platform/file_system.hpp"
#include "platform/path.hpp"
#include "tools/cli/kinds.hpp"
#include "tools/output/output_sink.hpp"
#include "tools/text/code_page.hpp"

// The commands of the vemra tool, over the core. Each writes its results to
// `out` and its failures, one line each starting "vemra: ", to `err`, and
// answers the exit status: 0 done, 1 failed (or, for check, some file would
// not translate). Each flushes `out` before it returns: when the results could
// not be written whole, that is a failure too, told on `err` (or, when the
// reader of a pipe went away, in silence).
namespace vemra::tool {

// Copies the file beside itself and re-bases the copy's arrays; prints the
// copy's path. After a re-indexing failure also says where the copy was left.
int TranslateCommand(KindOrAuto kind, const Path& file, OutputBuffer& out, std::ostream& err,
                     FileSystem& file_system = NativeFileSystem());

// The leading record as a readable tree, or with `json` as its JSON form,
// which is printed only once the whole record has decoded. The record is
// read once, from `file_system`, or from standard input when `file` names it
// (see NamesStandardInput).
int ShowCommand(KindOrAuto kind, const Path& file, bool json, const CodePage& code_page,
                OutputBuffer& out, std::ostream& err, FileSystem& file_system = NativeFileSystem());

// Writes the record that the JSON form in `json_file` describes to `output`
// (see WriteOutput). "-" reads the JSON from `in`, writes the record to `out`.
int BuildCommand(Kind kind, const Path& json_file, const Path& output, std::istream& in,
                 std::ostream& out, std::ostream& err);

// Which JSON Schema: of the record's JSON form (show --json), of a line of
// check --json, or of a line of show --json over many files.
enum class SchemaForm { kRecord, kAnswer, kLines };

// The JSON Schema of the JSON form of `kind`'s record, or of a line; the
// record's schema with kAuto is wrong usage (2).
int SchemaCommand(KindOrAuto kind, SchemaForm form, OutputBuffer& out, std::ostream& err);

// Where a count of the files checked so far may go: nowhere, or to a
// terminal on `err`, alone or shared with the results.
enum class ProgressLine { kNone, kAlone, kSharedWithResults };

struct CheckOptions {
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
// how many files would translate and how many would not, by outcome.
int CheckCommand(KindOrAuto kind, const std::vector<Path>& names, const CheckOptions& options,
                 OutputBuffer& out, std::ostream& err);

// The exit status once the results are written whole: `status`, or 1 and
// why not (on `err`) when they could not be.
int StatusOnceWritten(OutputBuffer& out, std::ostream& err, int status);

}  // namespace vemra::tool
