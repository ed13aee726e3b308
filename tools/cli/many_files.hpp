#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tools/cli/commands.hpp"
#include "tools/cli/name_stream.hpp"
#include "tools/output/output_sink.hpp"
#include "tools/text/code_page.hpp"

// check, and show over many files: every name of a stream judged (and, for
// show, its record read) by `jobs` workers, the results written in the
// order of the names.
namespace vemra::tool {

struct ManyFilesOptions {
  enum class Form {
    kLines,      // check: "NAME: CODE OUTCOME: REASON"
    kJson,       // check --json: the answer, one object a line
    kJsonLines,  // show --json: the answer and the record, one object a line
    kCsv,        // show --csv: a header, then a row a file
  };
  Form form = Form::kLines;
  const char* command = "check";  // names the command in the summary
  bool failed_only = false;       // only the files that would not translate
  bool print0 = false;            // with failed_only: the names alone, NUL-ended
  bool verbose = false;           // tell what a walk skipped or left out
  ProgressLine progress = ProgressLine::kNone;
  std::size_t jobs = 1;
  const CodePage* code_page = nullptr;  // show: the texts' code page
  // show: the columns (field paths), for kCsv and kJsonLines; empty: every
  // one of the kind (kCsv) or the whole record (kJsonLines).
  std::vector<std::string> fields;
};

// The first of `fields` that names a column of neither kind (of `kind`
// alone, unless it is auto); empty when all do.
std::string UnknownField(KindOrAuto kind, const std::vector<std::string>& fields);

// Works through `names` as `kind` (experiment, environment or auto) and
// writes the results to `streams.out`; what was skipped or failed on the
// way, and a summary, to `streams.err`. Exit status: 0 when every file would translate (check)
// or decoded (show) and nothing failed, else 1.
int RunOverFiles(KindOrAuto kind, NameStream& names, const ManyFilesOptions& options,
                 CommandStreams& streams);

}  // namespace vemra::tool
