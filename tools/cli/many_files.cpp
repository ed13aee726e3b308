#include "tools/cli/many_files.hpp"

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "records/layout_tables.hpp"
#include "records/record_error.hpp"
#include "tools/cli/answer_form.hpp"
#include "tools/cli/file_verdict.hpp"
#include "tools/cli/ordered_work.hpp"
#include "tools/form/json_view.hpp"
#include "tools/form/json_writer.hpp"
#include "tools/form/record_columns.hpp"
#include "tools/form/tree_view.hpp"
#include "tools/output/csv_field.hpp"
#include "tools/output/held_output.hpp"
#include "tools/output/standard_input.hpp"
#include "tools/text/name_form.hpp"
#include "translator/decode_failure.hpp"
#include "translator/file_source.hpp"

namespace vemra::tool {
namespace {

using Form = ManyFilesOptions::Form;

// The columns of a table of `kind`: both kinds' for auto.
std::vector<std::string> ColumnsOf(KindOrAuto kind) {
  if (kind != kAuto) return DefaultColumns(LayoutOfKind(*kind));
  return MergeColumns(DefaultColumns(kExpConfigLayout), DefaultColumns(kMdtaHeaderLayout));
}

// What one file puts on standard output: a string, or, once that would be
// large (a record of millions of elements), text held in a temporary file,
// so that the results waiting their turn stay small whatever the records.
struct LineText {
  std::string text;
  std::unique_ptr<HeldOutput> held;
};

// The buffer a result is written into and taken from.
class LineTarget final : public OutputBuffer {
 public:
  static constexpr std::size_t kInMemory = 64 * 1024;

  LineText Take() {
    Flush();
    LineText taken{std::exchange(text_, {}), std::move(held_)};
    if (taken.held) taken.held->Flush();
    return taken;
  }
  void Discard() { Take(); }

 protected:
  void Drain(std::string_view bytes) override {
    if (!held_ && text_.size() + bytes.size() <= kInMemory) {
      text_.append(bytes);
      return;
    }
    if (!held_) {
      held_ = std::make_unique<HeldOutput>(kInMemory);
      held_->Append(text_);
      text_.clear();
    }
    held_->Append(bytes);
  }

 private:
  std::string text_;
  std::unique_ptr<HeldOutput> held_;
};

// The counting line on a terminal, drawn at most ten times a second. When
// the results go to the same terminal, it is wiped before each of them.
class Progress {
 public:
  Progress(OutputBuffer& err, ProgressLine mode, const char* command)
      : err_(err), mode_(mode), command_(command) {}
  ~Progress() {
    if (shown_ != 0) Wipe();
  }

  void BeforeResult() {
    if (mode_ == ProgressLine::kSharedWithResults && shown_ != 0) Wipe();
  }

  // `last`: the count at the end, drawn whenever one was drawn before.
  void Update(std::size_t done, std::size_t failing, bool last = false) {
    // A progress line is worth it only when the files take a while.
    if (mode_ == ProgressLine::kNone || done <= 20) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < std::chrono::milliseconds(100) && !last) return;
    last_ = now;
    std::string line =
        "\rvemra " + std::string(command_) + ": " + std::to_string(done) + " files, " +
        std::to_string(failing) +
        (std::string_view(command_) == "check" ? " would not translate" : " did not read");
    const std::size_t length = line.size();
    if (length < shown_) line.append(shown_ - length, ' ');
    err_ << line;
    err_.Flush();
    shown_ = length;
  }

 private:
  void Wipe() {
    err_ << '\r';
    err_.Append(shown_, ' ');
    err_ << '\r';
    err_.Flush();
    shown_ = 0;
  }

  OutputBuffer& err_;
  ProgressLine mode_;
  const char* command_;
  std::size_t shown_ = 0;
  std::chrono::steady_clock::time_point last_{};
};

// "1 file", "2 files".
std::string CountOf(std::size_t count, const char* one, const char* many = nullptr) {
  std::string text = std::to_string(count) + ' ';
  if (count == 1) return text + one;
  return many != nullptr ? text + many : text + one + 's';
}

struct Result {
  Named named;
  Verdict verdict;
  bool failing = false;
  LineText output;  // what goes to standard output for it
};

class Worker {
 public:
  Worker(KindOrAuto kind, const ManyFilesOptions& options)
      : kind_(kind), options_(options), columns_(options.fields) {
    if (options.form == Form::kCsv && columns_.empty()) columns_ = ColumnsOf(kind);
    if (!columns_.empty()) {
      experiment_ = std::make_unique<RowReader>(kExpConfigLayout, columns_);
      environment_ = std::make_unique<RowReader>(kMdtaHeaderLayout, columns_);
    }
  }

  const std::vector<std::string>& Columns() const { return columns_; }

  Result operator()(Named named) const {
    Result result{std::move(named), {}, false, {}};
    if (result.named.kind != Named::Kind::kFile) return result;
    const Path& file = result.named.path;
    StandardInputFileSystem standard_input;
    FileSystem& files = NamesStandardInput(file) ? standard_input : NativeFileSystem();
    result.verdict = JudgeFile(kind_, file, files);
    const bool show = options_.form == Form::kJsonLines || options_.form == Form::kCsv;
    const Verdict& verdict = result.verdict;
    // show reads the record of the kind found, when it decodes: as far as
    // re-indexing, or all the way.
    const bool decodes = verdict.kind && !verdict.temporary_copy && verdict.decoded;
    result.failing = show ? !decodes : !verdict.would_translate;
    if (options_.failed_only && !result.failing) return result;
    // One a file: a buffer kept by each thread (thread_local) was corrupted
    // under mingw-w64's threads.
    LineTarget target;
    switch (options_.form) {
      case Form::kLines:
        if (options_.print0) {
          target.Append(NameBytes(file));
          target.Append('\0');
        } else {
          WriteAnswerLine(target, file, verdict);
        }
        break;
      case Form::kJson: {
        JsonWriter json(target, /*compact=*/true);
        json.BeginObject();
        WriteAnswerMembers(json, file, verdict);
        json.EndObject();
        target.Append('\n');
        break;
      }
      case Form::kJsonLines: JsonLine(target, file, verdict, decodes, result); break;
      case Form::kCsv: CsvRow(target, file, verdict, decodes, result); break;
    }
    result.output = target.Take();
    return result;
  }

 private:
  // The record read again for show; a failure now (the file changed) is the
  // file's failure, told in place of the record.
  template <class Read>
  void ReadRecord(const Path& file, const Verdict& verdict, Result& result, Read&& read) const {
    try {
      std::unique_ptr<File> source = NativeFileSystem().OpenSource(file);
      FileSource bytes(*source, source->Size());
      read(bytes, LayoutOfKind(*verdict.kind));
    } catch (const RecordError& error) {
      result.failing = true;
      result.verdict.description =
          DecodeFailureText(file, LayoutOfKind(*verdict.kind), error.what());
      throw;
    } catch (const std::exception& error) {
      result.failing = true;
      result.verdict.description = error.what();
      throw;
    }
  }

  void JsonLine(LineTarget& target, const Path& file, const Verdict& verdict, bool decodes,
                Result& result) const {
    const auto answer = [&](JsonWriter& json) {
      json.BeginObject();
      WriteAnswerMembers(json, file, result.verdict);
    };
    if (decodes) {
      try {
        JsonWriter json(target, /*compact=*/true);
        answer(json);
        ReadRecord(file, verdict, result, [&](ByteSource& bytes, const RecordLayout& layout) {
          if (columns_.empty()) {
            WriteJsonMembers(bytes, layout, *options_.code_page, json);
            return;
          }
          std::vector<Cell> cells;
          RowOf(layout).Read(bytes, *options_.code_page, cells);
          for (std::size_t i = 0; i < columns_.size(); ++i) {
            json.Key(columns_[i]);
            json.Number(cells[i].json.empty() ? std::string_view("null") : cells[i].json);
          }
        });
        json.EndObject();
        target.Append('\n');
        return;
      } catch (const std::exception&) {
        target.Discard();  // the half line
      }
    }
    JsonWriter json(target, /*compact=*/true);
    answer(json);
    for (const std::string& column : columns_) {
      json.Key(column);
      json.Number("null");
    }
    json.EndObject();
    target.Append('\n');
  }

  void CsvRow(LineTarget& target, const Path& file, const Verdict& verdict, bool decodes,
              Result& result) const {
    std::vector<Cell> cells;
    if (decodes) {
      try {
        ReadRecord(file, verdict, result, [&](ByteSource& bytes, const RecordLayout& layout) {
          RowOf(layout).Read(bytes, *options_.code_page, cells);
        });
      } catch (const std::exception&) {
        cells.clear();
      }
    }
    const Verdict& now = result.verdict;
    std::string name = NameBytes(file);
    {
      // A name that is not UTF-8 in its escaped form, as JSON carries it.
      const CodePage& utf8 = *CodePage::Find(CodePage::kUtf8);
      std::string decoded;
      const auto bytes = std::as_bytes(std::span(name.data(), name.size()));
      if (!utf8.Decode(bytes, decoded)) {
        decoded.clear();
        utf8.DecodeEscaped(bytes, decoded);
      }
      name = std::move(decoded);
    }
    AppendCsvField(target, name);
    target.Append(',');
    if (now.kind) AppendCsvField(target, KindName(*now.kind));
    target.Append(',');
    if (now.kind) target << now.code;
    target.Append(',');
    AppendCsvField(target, now.outcome);
    target.Append(',');
    AppendCsvField(target, now.description);
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      target.Append(',');
      if (i < cells.size()) AppendCsvField(target, cells[i].text);
    }
    target.Append("\r\n");
  }

  const RowReader& RowOf(const RecordLayout& layout) const {
    return &layout == &kExpConfigLayout ? *experiment_ : *environment_;
  }

  KindOrAuto kind_;
  const ManyFilesOptions& options_;
  std::vector<std::string> columns_;
  std::unique_ptr<RowReader> experiment_;
  std::unique_ptr<RowReader> environment_;
};

}  // namespace

std::string UnknownField(KindOrAuto kind, const std::vector<std::string>& fields) {
  for (const std::string& field : fields) {
    const bool experiment = kind != Kind::kEnvironment && NamesColumn(kExpConfigLayout, field);
    const bool environment = kind != Kind::kExperiment && NamesColumn(kMdtaHeaderLayout, field);
    if (!experiment && !environment) return field;
  }
  return {};
}

namespace {

// The counts of a run, kept as each result is written, and the summary line
// they make at its end.
class Tally {
 public:
  Tally(KindOrAuto kind, const ManyFilesOptions& options) : kind_(kind), options_(options) {}

  std::size_t Files() const { return files_; }
  std::size_t Failing() const { return failing_; }
  bool AllWell() const { return failing_ == 0 && failures_ == 0; }

  // Counts a name that is not a file to read; false when `named` is one.
  bool Passed(const Named& named, OutputBuffer& err) {
    switch (named.kind) {
      case Named::Kind::kFile: return false;
      case Named::Kind::kSkipped:
        ++skipped_;
        if (options_.verbose) {
          err << "vemra: skipped " << LineSafe(DisplayPath(named.path)) << ": " << named.why
              << '\n';
        }
        return true;
      case Named::Kind::kLeftOut:
        ++left_out_;
        if (options_.verbose) {
          err << "vemra: left out " << LineSafe(DisplayPath(named.path))
              << ": not among the files --ext and --glob ask for\n";
        }
        return true;
      case Named::Kind::kFailure:
        ++failures_;
        err << "vemra: " << LineSafe(named.why) << '\n';
        return true;
    }
    return true;
  }

  void Count(const Result& result) {
    ++files_;
    if (!result.failing) return;
    ++failing_;
    const Verdict& verdict = result.verdict;
    std::string key = !verdict.kind ? std::string("no kind") : std::string(verdict.outcome);
    if (kind_ == kAuto && verdict.kind) key += " (" + std::string(KindName(*verdict.kind)) + ")";
    ++by_outcome_[key];
  }

  void Failure() { ++failures_; }

  // The closing line: how many files, how many would translate (or were
  // read) and how many not, by outcome, and what was passed over.
  void Summary(OutputBuffer& err) const {
    const bool show = options_.form == Form::kJsonLines || options_.form == Form::kCsv;
    err << "vemra " << options_.command << ": " << CountOf(files_, "file") << ", "
        << files_ - failing_ << (show ? " read, " : " would translate, ") << failing_
        << (show ? " did not" : " would not");
    if (failing_ != 0) {
      err << " (";
      const char* separator = "";
      for (const auto& [outcome, count] : by_outcome_) {
        err << separator << count << ' ' << outcome;
        separator = ", ";
      }
      err << ')';
    }
    if (skipped_ != 0) err << "; " << skipped_ << " skipped, not regular files";
    if (left_out_ != 0) err << "; " << left_out_ << " left out by --ext or --glob";
    if (failures_ != 0) err << "; " << CountOf(failures_, "failure") << " on the way";
    err << '\n';
  }

 private:
  KindOrAuto kind_;
  const ManyFilesOptions& options_;
  std::size_t files_ = 0;
  std::size_t failing_ = 0;
  std::size_t skipped_ = 0;
  std::size_t left_out_ = 0;
  std::size_t failures_ = 0;
  std::map<std::string, std::size_t> by_outcome_;
};

void WriteCsvHeader(const Worker& worker, OutputBuffer& out) {
  out << "File,Kind,Error,Outcome,ErrorDescription";
  for (const std::string& column : worker.Columns()) {
    out << ',';
    AppendCsvField(out, column);
  }
  out << "\r\n";
}

}  // namespace

int RunOverFiles(KindOrAuto kind, NameStream& names, const ManyFilesOptions& options,
                 CommandStreams& streams) {
  OutputBuffer& out = streams.out;
  OutputBuffer& err = streams.err;
  const Worker worker(kind, options);
  if (options.form == Form::kCsv) WriteCsvHeader(worker, out);
  Tally tally(kind, options);
  // Results wait in a window of their own: show's lines are large.
  const std::size_t most_waiting =
      options.form == Form::kJsonLines || options.form == Form::kCsv ? 64 : 4 * kMostJobs;
  {
    Progress line(err, options.progress, options.command);
    RunInOrderFrom<Result, Named>(
        [&] { return names.Next(); }, options.jobs,
        [&](std::size_t, Named named) { return worker(std::move(named)); },
        [&](std::size_t, Result result) {
          if (tally.Passed(result.named, err)) return;
          tally.Count(result);
          if (!result.output.text.empty() || result.output.held) {
            line.BeforeResult();
            out << result.output.text;
            if (result.output.held && !result.output.held->Release(out)) {
              tally.Failure();
              err << "vemra: " << result.output.held->Failure() << '\n';
            }
            // Line by line while someone watches the count; in one go otherwise.
            if (options.progress != ProgressLine::kNone) out.Flush();
          }
          line.Update(tally.Files(), tally.Failing());
        },
        most_waiting);
    line.Update(tally.Files(), tally.Failing(), /*last=*/true);
    out.Flush();
  }
  tally.Summary(err);
  err.Flush();
  out.Flush();
  if (out.Failed()) {
    if (!out.Failure().empty()) err << "vemra: " << out.Failure() << '\n';
    return 1;
  }
  return tally.AllWell() ? 0 : 1;
}

}  // namespace vemra::tool
