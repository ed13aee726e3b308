// Translate and KillTemp when the file system fails: every operation they
// perform made to fail in turn through the seam, then real faults of a real
// file system (a file-size limit, a full disk, a source that changes).
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "support/faulty_file_system.hpp"
#include "support/fixtures.hpp"
#include "support/memory_file_system.hpp"
#include "translator/rebase.hpp"
#include "translator/translator.hpp"

#ifndef _WIN32
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#endif

namespace vemra::test {
namespace {

// A record per class big enough that the reader refills and the writer
// flushes more than once (both move 64 KiB at a time).
template <class Traits>
typename Traits::Record BigSample(std::int32_t lower) {
  if constexpr (std::is_same_v<Traits, CdtaTraits>) {
    ExpConfig record = SampleExperiment(lower);
    record.Temp.Units = UnitArray(lower, 20000);
    return record;
  } else {
    MdtaHeader record = SampleEnvironment(lower);
    record.EnvironmentLabels.Units = UnitArray(lower, 20000);
    return record;
  }
}

const Bytes kTrailer = Hex({0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x01, 0x02, 0x03, 0xFF});

// What a failure leaves at the temporary name. The copy is made under a
// fresh name and moved onto the temporary name only once it is complete, so
// a failed translation leaves nothing at all, not even the fresh name.
enum class Left {
  kNothing,     // no file besides the source
  kTranslated,  // the complete translated copy
};

struct Row {
  FileOp op;
  bool part_way;
  Left left;
};

// Every operation of a translation and of KillTemp, and what its failure
// leaves behind. A failure in KillTemp (kIdentify, kDelete) leaves the
// translated copy.
constexpr Row kRows[] = {
    {FileOp::kOpenSource, false, Left::kNothing},  {FileOp::kSourceSize, false, Left::kNothing},
    {FileOp::kStage, false, Left::kNothing},       {FileOp::kRead, false, Left::kNothing},
    {FileOp::kCopy, false, Left::kNothing},        {FileOp::kCopy, true, Left::kNothing},
    {FileOp::kCloseSource, false, Left::kNothing}, {FileOp::kWrite, false, Left::kNothing},
    {FileOp::kWrite, true, Left::kNothing},        {FileOp::kCloseCopy, false, Left::kNothing},
    {FileOp::kPlace, false, Left::kNothing},       {FileOp::kIdentify, false, Left::kTranslated},
    {FileOp::kDelete, false, Left::kTranslated},
};

template <class Traits>
class FaultInjection : public ::testing::Test {
 protected:
  using Outcome = typename Traits::Outcome;

  const Path source_ = VEMRA_PATH("/lab/run.7.dat");
  const Path copy_ = VEMRA_PATH("/lab/run.7.") + Path(Traits::kSuffix);
  const Bytes source_bytes_ = Concat({Encode(BigSample<Traits>(1)), kTrailer});
  const Bytes translated_ = Concat({Encode(BigSample<Traits>(0)), kTrailer});

  void Fresh(MemoryFileSystem& files) const {
    files.Put(source_, source_bytes_);
    files.SetReadChunk(40000);  // a few reads per record, not one
  }

  // The operations of one clean Translate and KillTemp, in order.
  std::vector<FileOp> CleanRun() const {
    MemoryFileSystem memory;
    Fresh(memory);
    FaultyFileSystem files(memory);
    Translator<Traits> translator(files);
    EXPECT_TRUE(translator.Translate(source_)) << translator.ErrorDescription();
    EXPECT_EQ(memory.Get(copy_), translated_);
    translator.KillTemp();
    EXPECT_EQ(translator.Error(), Outcome::NoError);
    return files.Log();
  }

  void ExpectLeft(const MemoryFileSystem& files, Left left) const {
    if (left == Left::kNothing) {
      EXPECT_EQ(files.Names(), std::vector<Path>{source_});
      return;
    }
    std::vector<Path> both{copy_, source_};
    std::sort(both.begin(), both.end());
    EXPECT_EQ(files.Names(), both);
    if (files.Exists(copy_)) {
      EXPECT_EQ(files.Get(copy_), translated_);
    }
  }
};

using Kinds = ::testing::Types<CdtaTraits, MdtaTraits>;
TYPED_TEST_SUITE(FaultInjection, Kinds);

TYPED_TEST(FaultInjection, TableCoversEveryOperationOfACleanRun) {
  const std::vector<FileOp> log = this->CleanRun();
  std::set<FileOp> performed(log.begin(), log.end());
  std::set<FileOp> listed;
  for (const Row& row : kRows) listed.insert(row.op);
  EXPECT_EQ(performed, listed);
  // More than one of each bulk operation, so a failure after the first counts.
  EXPECT_GT(std::count(log.begin(), log.end(), FileOp::kRead), 2);
  EXPECT_GT(std::count(log.begin(), log.end(), FileOp::kWrite), 1);
}

// When re-indexing fails the complete copy is still moved onto the temporary
// name; a failure of that move is a failure to make the copy.
TYPED_TEST(FaultInjection, CopyLeftByFailedReindexingIsCompleteOrAbsent) {
  auto record = BigSample<TypeParam>(1);
  if constexpr (std::is_same_v<TypeParam, CdtaTraits>) {
    record.Temp.Units = UnitArray(1, 32767);
  } else {
    record.EnvironmentLabels.Units = UnitArray(1, 32767);
  }
  const Bytes source_bytes = Concat({Encode(record), kTrailer});
  for (const bool fail_place : {false, true}) {
    SCOPED_TRACE(fail_place ? "the move fails" : "clean");
    MemoryFileSystem memory;
    memory.Put(this->source_, source_bytes);
    FaultyFileSystem files(memory);
    if (fail_place) files.FailAt(FileOp::kPlace, 1);
    Translator<TypeParam> translator(files);
    EXPECT_FALSE(translator.Translate(this->source_));
    EXPECT_EQ(memory.OpenFiles(), 0);
    if (fail_place) {
      EXPECT_EQ(translator.Error(), TestFixture::Outcome::TranslateError);
      EXPECT_EQ(memory.Names(), std::vector<Path>{this->source_});
    } else {
      EXPECT_EQ(translator.Error(), TestFixture::Outcome::ZeroIndexesError);
      EXPECT_EQ(memory.Get(this->copy_), source_bytes);
      EXPECT_EQ(memory.Names().size(), 2u);
    }
  }
}

TYPED_TEST(FaultInjection, EachOperationFailsInTurn) {
  const std::vector<FileOp> log = this->CleanRun();
  for (const Row& row : kRows) {
    const auto times = static_cast<int>(std::count(log.begin(), log.end(), row.op));
    for (int nth = 1; nth <= times; ++nth) {
      SCOPED_TRACE(std::string(Name(row.op)) + " #" + std::to_string(nth) +
                   (row.part_way ? ", part-way" : ""));
      MemoryFileSystem memory;
      this->Fresh(memory);
      FaultyFileSystem files(memory);
      files.FailAt(row.op, nth, row.part_way);
      Translator<TypeParam> translator(files);

      const bool translated = translator.Translate(this->source_);
      EXPECT_EQ(memory.OpenFiles(), 0) << "a file was left open";
      const bool in_kill_temp = row.op == FileOp::kIdentify || row.op == FileOp::kDelete;
      if (in_kill_temp) {
        ASSERT_TRUE(translated) << translator.ErrorDescription();
        translator.KillTemp();
        EXPECT_EQ(translator.Error(), TestFixture::Outcome::KillTempError);
      } else {
        EXPECT_FALSE(translated);
        EXPECT_EQ(translator.Error(), TestFixture::Outcome::TranslateError);
      }
      ASSERT_TRUE(files.Fired());
      // The text says what failed and on which file.
      const std::string& description = translator.ErrorDescription();
      EXPECT_NE(description.find(kInjected), std::string::npos) << description;
      const bool on_copy = row.op != FileOp::kOpenSource && row.op != FileOp::kSourceSize &&
                           row.op != FileOp::kRead && row.op != FileOp::kCloseSource;
      EXPECT_NE(description.find(DisplayPath(on_copy ? this->copy_ : this->source_)),
                std::string::npos)
          << description;
      EXPECT_FALSE(translator.IsTempAlive());
      EXPECT_EQ(translator.TempFile(), Path());

      this->ExpectLeft(memory, row.left);
      EXPECT_EQ(memory.Get(this->source_), this->source_bytes_);
      EXPECT_EQ(memory.Touched().count(this->source_), 0u) << "the source was written to";

      // The object is usable again: KillTemp clears the outcome and deletes
      // nothing it no longer owns; a new translation is accepted.
      const std::vector<Path> names = memory.Names();
      translator.KillTemp();
      EXPECT_EQ(translator.Error(), TestFixture::Outcome::NoError);
      EXPECT_EQ(translator.ErrorDescription(), "");
      EXPECT_EQ(memory.Names(), names);
      EXPECT_TRUE(translator.Translate(this->source_)) << translator.ErrorDescription();
      EXPECT_EQ(memory.Get(this->copy_), this->translated_);
    }
  }
}

#ifndef _WIN32
// --- real faults on a real file system -------------------------------------

namespace fs = std::filesystem;

using Facts = std::map<std::string, std::string>;

// Runs `body` in a child process, which may change its limits or mount
// namespace without touching this one, and returns the facts it reports.
Facts InChild(const std::function<Facts()>& body) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return {};
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    std::string out;
    try {
      for (const auto& [key, value] : body()) out += key + '\t' + value + '\n';
    } catch (const std::exception& error) {
      out = std::string("exception\t") + error.what() + '\n';
    }
    for (std::size_t done = 0; done < out.size();) {
      const ssize_t put = ::write(pipe_ends[1], out.data() + done, out.size() - done);
      if (put <= 0) break;
      done += static_cast<std::size_t>(put);
    }
    ::_exit(0);
  }
  ::close(pipe_ends[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  Facts facts;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t tab = line.find('\t');
    facts[line.substr(0, tab)] = tab == std::string::npos ? "" : line.substr(tab + 1);
  }
  EXPECT_EQ(facts.count("exception"), 0u) << facts["exception"];
  return facts;
}

Facts Report(const CdtaTranslator& translator, bool translated) {
  return {{"translated", translated ? "yes" : "no"},
          {"error", std::to_string(static_cast<int>(translator.Error()))},
          {"description", translator.ErrorDescription()},
          {"temp", DisplayPath(translator.TempFile())},
          {"alive", translator.IsTempAlive() ? "yes" : "no"}};
}

void ExpectTranslateError(const Facts& facts, const std::string& reason) {
  EXPECT_EQ(facts.at("translated"), "no");
  EXPECT_EQ(facts.at("error"), "101");
  EXPECT_NE(facts.at("description").find(reason), std::string::npos) << facts.at("description");
  EXPECT_EQ(facts.at("temp"), "\"\"");
  EXPECT_EQ(facts.at("alive"), "no");
}

Bytes LargeExperimentFile(std::size_t trailer) {
  return Concat({Encode(SampleExperiment(1)), Bytes(trailer, std::byte{0x5A})});
}

TEST(RealFaults, FileSizeLimitStopsTheCopy) {
  TempDir dir;
  const Bytes bytes = LargeExperimentFile(1 << 20);
  WriteFile(dir.path() / "run.dat", bytes);
  const rlim_t limit = bytes.size() / 2;
  const Facts facts = InChild([&] {
    // As the vemra tool does: the limit must show up as a write error.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit size_limit{limit, limit};
    if (::setrlimit(RLIMIT_FSIZE, &size_limit) != 0) throw std::runtime_error("setrlimit");
    CdtaTranslator translator;
    const bool translated = translator.Translate(dir / "run.dat");
    return Report(translator, translated);
  });
  ExpectTranslateError(facts, "cannot copy " + DisplayPath(dir / "run.dat") + " to " +
                                  DisplayPath(dir / "run.ctmp") + ".vemra-");
  ExpectTranslateError(facts, ": File too large");
  // The part-way copy is gone; the source is intact.
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"run.dat"});
  EXPECT_EQ(ReadFile(dir.path() / "run.dat"), bytes);
}

TEST(RealFaults, FullFileSystemStopsTheCopy) {
  TempDir dir;
  const Bytes bytes = LargeExperimentFile(160 << 10);
  const Facts facts = InChild([&]() -> Facts {
    // A private mount namespace, so the small tmpfs vanishes with the child.
    if (::unshare(CLONE_NEWNS) != 0)
      return {{"skip", std::string("unshare: ") + std::strerror(errno)}};
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("vemra-test", dir.path().c_str(), "tmpfs", 0, "size=256k") != 0) {
      return {{"skip", std::string("mount tmpfs: ") + std::strerror(errno)}};
    }
    std::ofstream(dir.path() / "run.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    CdtaTranslator translator;
    const bool translated = translator.Translate(dir / "run.dat");
    Facts out = Report(translator, translated);
    out["source intact"] = ReadFile(dir.path() / "run.dat") == bytes ? "yes" : "no";
    out["names"] = std::to_string(dir.Names().size());
    return out;
  });
  if (facts.count("skip")) {
    GTEST_SKIP() << "cannot mount a small tmpfs here (" << facts.at("skip")
                 << "); run as root where unshare(CLONE_NEWNS) is allowed";
  }
  ExpectTranslateError(facts, "No space left on device");
  EXPECT_EQ(facts.at("source intact"), "yes");
  EXPECT_EQ(facts.at("names"), "1") << "the part-way copy was left behind";
}

// The native file system, with another program changing the source after the
// translation has read its record and before the rest of the file is copied.
class ChangingSource final : public FileSystem {
 public:
  explicit ChangingSource(std::function<void(const Path&)> change) : change_(std::move(change)) {}
  std::unique_ptr<File> OpenSource(const Path& path) override {
    source_ = path;
    return native_.OpenSource(path);
  }
  bool NameLeadsTo(const Path& name, File& file) override {
    return native_.NameLeadsTo(name, file);
  }
  void RefuseUnlessReplaceable(const Path& target) override {
    native_.RefuseUnlessReplaceable(target);
  }
  std::unique_ptr<StagedCopy> CreateCopy(File& source, const Path& target) override {
    return std::make_unique<Changing>(*this, native_.CreateCopy(source, target));
  }
  std::unique_ptr<StagedCopy> CreateNew(const Path& target) override {
    return native_.CreateNew(target);
  }
  void RemoveCopy(const PlacedCopy& copy) override { native_.RemoveCopy(copy); }

 private:
  class Changing final : public StagedCopy {
   public:
    Changing(ChangingSource& owner, std::unique_ptr<StagedCopy> inner)
        : owner_(owner), inner_(std::move(inner)) {}
    File& Contents() override { return inner_->Contents(); }
    void CopyFrom(File& source, std::uint64_t offset) override {
      owner_.change_(owner_.source_);
      inner_->CopyFrom(source, offset);
    }
    PlacedCopy Place() override { return inner_->Place(); }

   private:
    ChangingSource& owner_;
    std::unique_ptr<StagedCopy> inner_;
  };

  FileSystem& native_ = NativeFileSystem();
  std::function<void(const Path&)> change_;
  Path source_;
};

// The copy holds the very bytes that were decoded, whatever the source does
// once they are read: its record can never mix two versions of the file.
TEST(RealFaults, SourceThatChangesAfterItsRecordWasRead) {
  const Bytes record = Encode(SampleExperiment(1));
  const Bytes bytes = Concat({record, kTrailer});
  const Bytes translated = Concat({Encode(SampleExperiment(0)), kTrailer});
  const auto shrink_to = [](std::size_t size) {
    return [size](const Path& path) { fs::resize_file(path, size); };
  };
  const auto overwrite_at = [](std::size_t offset) {
    return [offset](const Path& path) {
      std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
      file.seekp(static_cast<std::streamoff>(offset));
      file.put('#');
    };
  };
  const std::pair<const char*, std::function<void(const Path&)>> cases[] = {
      {"cut inside the record", shrink_to(record.size() - 1)},
      {"emptied", shrink_to(0)},
      {"a byte inside the record changed", overwrite_at(record.size() / 2)},
      {"deleted", [](const Path& path) { fs::remove(path); }},
  };
  for (const auto& [what, change] : cases) {
    SCOPED_TRACE(what);
    TempDir dir;
    WriteFile(dir.path() / "run.dat", bytes);
    ChangingSource files(change);
    CdtaTranslator translator(files);
    ASSERT_TRUE(translator.Translate(dir / "run.dat")) << translator.ErrorDescription();
    EXPECT_EQ(ReadFile(dir.path() / "run.ctmp"), translated);
    translator.KillTemp();
    for (const std::string& name : dir.Names()) {
      EXPECT_TRUE(name == "run.dat") << "left behind: " << name;
    }
  }
}
#endif

}  // namespace
}  // namespace vemra::test
