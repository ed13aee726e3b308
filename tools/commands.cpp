/*
 * Carries out the translate, show, build, schema and check commands and returns their exit
 * statuses, 0 for success and 1 for failure. The kind's name is turned into a traits type or a
 * record layout through WithKind, and the rest of a command works on that. Results for standard
 * output go through an OutputBuffer and messages to the error stream; the buffer is flushed before
 * success is reported, so a failed write changes the status. BuildCommand writes a new file
 * instead of using the buffer.
 */
#include "tools/commands.hpp"

#include <chrono>
#include <istream>
#include <memory>
#include <string>
#include <type_traits>

#include "records/record_error.hpp"
#include "records/record_writer.hpp"
#include "tools/held_output.hpp"
#include "tools/json_view.hpp"
#include "tools/json_writer.hpp"
#include "tools/ordered_work.hpp"
#include "tools/output_file.hpp"
#include "tools/record_builder.hpp"
#include "tools/record_schema.hpp"
#include "tools/source_stream.hpp"
#include "tools/tree_view.hpp"
#include "translator/temp_name.hpp"
#include "translator/translator.hpp"

namespace vemra::tool {
namespace {

// Passes the kind's traits as an empty tag value, from whose type a generic lambda reads them. A
// word other than kExperiment selects MdtaTraits, so kinds must be checked before they get here.
// decltype(auto) lets a returned reference stay one, and both branches must return the same type.
template <class F>
decltype(auto) WithKind(std::string_view kind, F&& f) {
  if (kind == kExperiment) return f(std::type_identity<CdtaTraits>{});
  return f(std::type_identity<MdtaTraits>{});
}

const RecordLayout& LayoutOfKind(std::string_view kind) {
  // Without the written return type the lambda would return a copy of the layout, and the function
  // a reference to a temporary already gone.
  return WithKind(kind, [](auto traits) -> const RecordLayout& {
    return LayoutOf<typename decltype(traits)::type::Record>();
  });
}

// The exit status once the results are written whole; 1 and why not, when
// they could not be.
int Finish(OutputBuffer& out, std::ostream& err, int status) {
  // Flushed before the test, so that a write failing only now still turns a status of 0 into 1.
  out.Flush();
  if (!out.Failed()) return status;
  if (!out.Failure().empty()) err << "vemra: " << out.Failure() << '\n';
  return 1;
}

std::string DecodeFailure(const Path& file, const RecordLayout& layout, const RecordError& error) {
  return "cannot decode " + DisplayPath(file) + " as " + layout.name + ": " + error.what();
}

// The counting line on a terminal, drawn at most ten times a second. When
// the results go to the same terminal, it is wiped before each of them.
class Progress {
 public:
  Progress(std::ostream& err, ProgressLine mode, std::size_t total)
      : err_(err), mode_(mode), total_(total) {}
  // The last count stays as a summary when the results went elsewhere.
  ~Progress() {
    // Zero means that nothing is on screen: no line was drawn, or it has been wiped since.
    if (shown_ == 0) return;
    if (mode_ == ProgressLine::kAlone) {
      err_ << '\n' << std::flush;
    } else {
      Wipe();
    }
  }

  void BeforeResult() {
    // When the results go elsewhere the line can stay, as they do not run into it.
    if (mode_ == ProgressLine::kSharedWithResults && shown_ != 0) Wipe();
  }

  void Update(std::size_t done, std::size_t failing) {
    if (mode_ == ProgressLine::kNone) return;
    const auto now = std::chrono::steady_clock::now();
    // The last count is drawn even within the 100 ms, otherwise the line could end on an outdated
    // number.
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
    // Marks the line as gone, so that neither the next result nor the destructor wipes it again.
    shown_ = 0;
  }

  std::ostream& err_;
  ProgressLine mode_;
  std::size_t total_;
  std::size_t shown_ = 0;  // length of the line on screen
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace

// The copy's path is the result of this command: a copy whose path could not be written is deleted
// again and the status is 1.
int TranslateCommand(std::string_view kind, const Path& file, OutputBuffer& out,
                     std::ostream& err) {
  return WithKind(kind, [&](auto traits) {
    using Traits = typename decltype(traits)::type;
    Translator<Traits> translator;
    if (translator.Translate(file)) {
      out << DisplayPath(translator.TempFile()) << '\n';
      out.Flush();
      if (!out.Failed()) return 0;
      // Nobody learnt the copy's name: it would only be left lying there.
      translator.KillTemp();
      if (out.Failure().empty()) return 1;
      err << "vemra: " << out.Failure();
      if (translator.Error() == Traits::Outcome::NoError) {
        err << "; the copy was deleted\n";
      } else {
        err << "; the copy stays at " << DisplayPath(translator.TempFile()) << ": "
            << translator.ErrorDescription() << '\n';
      }
      return 1;
    }
    const auto outcome = translator.Error();
    err << "vemra: " << static_cast<int>(outcome) << ' ' << OutcomeName(outcome) << ": "
        << translator.ErrorDescription() << '\n';
    // For this outcome the copy outlives the failure, so its name is worked out from the source's
    // name and the kind's suffix and reported.
    if (outcome == Traits::Outcome::ZeroIndexesError) {
      err << "vemra: the copy made before re-indexing failed was left beside the source, "
             "unchanged: "
          << DisplayPath(TempNameFor(file, Traits::kSuffix)) << '\n';
    }
    return 1;
  });
}

int ShowCommand(std::string_view kind, const Path& file, bool json, const CodePage& code_page,
                OutputBuffer& out, std::ostream& err, FileSystem& file_system) {
  const RecordLayout& layout = LayoutOfKind(kind);
  try {
    std::unique_ptr<File> source = file_system.OpenSource(file);
    // Taken once and used both as the bound of the source and for the sizes reported at the end.
    const std::uint64_t file_size = source->Size();
    if (json) {
      // One read, held back until the record has decoded: a record that does
      // not decode, or a file cut meanwhile, gives no half document.
      HeldOutput held;
      FileSource bytes(*source, file_size);
      WriteJsonView(bytes, layout, code_page, held);
      // The document reaches `out` only here, after WriteJsonView has returned without throwing.
      if (!held.Release(out)) {
        err << "vemra: " << held.Failure() << '\n';
        return 1;
      }
      return Finish(out, err, 0);
    }
    // The tree is not held back as the JSON is: this heading and the fields before a decoding
    // error are still shown.
    out << kind << " file " << DisplayPath(file) << ", read as " << layout.name
        << "; texts in code page " << code_page.Number() << " (" << code_page.Name() << ")\n";
    FileSource bytes(*source, file_size);
    const std::uint64_t size = WriteTreeView(bytes, layout, code_page, out);
    // A record of 6000 bytes in a file of 6144 gives "(144 after the record)". The sizes are
    // unsigned, so subtracting a larger record size would wrap to a huge number.
    out << "record size: " << size << " bytes\n"
        << "file size: " << file_size << " bytes";
    // A file that was cut meanwhile, or that does not tell its size (as some
    // files of /proc), is smaller than what was read: no remainder then.
    if (file_size >= size) out << " (" << file_size - size << " after the record)";
    out << '\n';
    return Finish(out, err, 0);
  } catch (const RecordError& error) {
    // Flushes what was decoded so far ahead of the error message. The returned status is not
    // needed, as 1 is returned below either way.
    Finish(out, err, 1);
    err << "vemra: " << DecodeFailure(file, layout, error) << '\n';
  } catch (const std::exception& error) {
    Finish(out, err, 1);
    err << "vemra: " << error.what() << '\n';
  }
  return 1;
}

// Reads the JSON, builds the record and serialises it in memory, and only then touches the output
// path. An error in the input therefore leaves no output file behind.
int BuildCommand(std::string_view kind, const Path& json_file, const Path& output,
                 std::ostream& err) {
  return WithKind(kind, [&](auto traits) {
    using Record = typename decltype(traits)::type::Record;
    try {
      std::unique_ptr<File> input = NativeFileSystem().OpenSource(json_file);
      FileSource source(*input, input->Size());
      SourceStreamBuf buffer(source);
      std::istream in(&buffer);
      // Held on the heap, so that the record's size does not weigh on the stack.
      auto record = std::make_unique<Record>();
      BuildRecord(in, LayoutOf<Record>(), record.get());
      input->Close();
      VectorSink sink;
      // Writing into the sink first means that an exception from WriteRecord comes before the
      // output is created.
      WriteRecord(sink, *record);
      WriteNewFile(output, sink.Bytes());
      return 0;
    } catch (const BuildError& error) {
      err << "vemra: " << DisplayPath(json_file) << " is not the JSON of an " << kind
          << " record: " << error.what() << "; nothing was written\n";
    } catch (const std::exception& error) {
      err << "vemra: " << error.what() << "; nothing was written to " << DisplayPath(output)
          << '\n';
    }
    return 1;
  });
}

int SchemaCommand(std::string_view kind, OutputBuffer& out, std::ostream& err) {
  // A string_view need not end in a null character, which c_str() guarantees.
  const std::string text(kind);
  out << RecordSchema(LayoutOfKind(kind), text.c_str()).dump(2) << '\n';
  return Finish(out, err, 0);
}

// Works out what a translation of each file would answer, without keeping a copy's name as
// TranslateCommand does. The first lambda only reads `files` and uses a Translator of its own;
// counting and writing belong to the second. Keep shared state out of the first, since it is the
// part spread over `jobs`. The status is 0 when no file fails, so also for an empty list.
int CheckCommand(std::string_view kind, const std::vector<Path>& files, bool json,
                 ProgressLine progress, std::size_t jobs, OutputBuffer& out, std::ostream& err) {
  return WithKind(kind, [&](auto traits) {
    using Traits = typename decltype(traits)::type;
    using Outcome = typename Traits::Outcome;
    // Owns its text, because the Translator it comes from is destroyed when the first lambda
    // returns.
    struct Answer {
      Outcome outcome;
      std::string description;
    };
    // A progress line is worth it only when the files take a while.
    constexpr std::size_t kManyFiles = 20;
    // The line needs more than 20 files: 20 get none, 21 do.
    Progress line(err, files.size() > kManyFiles ? progress : ProgressLine::kNone, files.size());
    std::size_t failing = 0;
    RunInOrder<Answer>(
        files.size(), jobs,
        [&](std::size_t i) {
          Translator<Traits> translator;
          translator.Check(files[i]);
          return Answer{translator.Error(), translator.ErrorDescription()};
        },
        [&](std::size_t i, Answer answer) {
          failing += answer.outcome == Outcome::NoError ? 0 : 1;
          line.BeforeResult();
          if (json) {
            // A fresh writer for each file makes each line a complete JSON document.
            JsonWriter writer(out, /*compact=*/true);
            writer.BeginObject();
            writer.Key("File");
            writer.String(DisplayPath(files[i]));
            writer.Key("Error");
            writer.Integer(static_cast<int>(answer.outcome));
            writer.Key("Outcome");
            writer.String(OutcomeName(answer.outcome));
            writer.Key("ErrorDescription");
            writer.String(answer.description);
            writer.EndObject();
            out << '\n';
          } else {
            out << DisplayPath(files[i]) << ": " << static_cast<int>(answer.outcome) << ' '
                << OutcomeName(answer.outcome);
            if (!answer.description.empty()) out << ": " << answer.description;
            out << '\n';
          }
          // Line by line while someone watches the count; in one go otherwise.
          if (progress != ProgressLine::kNone) out.Flush();
          // `i + 1` is the number of files done only as long as answers arrive in file order.
          // Drawn after the flush, so that on a shared terminal the result is out before the count
          // returns.
          line.Update(i + 1, failing);
        });
    return Finish(out, err, failing == 0 ? 0 : 1);
  });
}

}  // namespace vemra::tool
