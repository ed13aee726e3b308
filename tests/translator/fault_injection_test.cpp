// Translate and KillTemp when the file system fails: every operation they
// perform made to fail in turn through the seam, then real faults of a real
// file system (a file-size limit, a full disk, a source that changes).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <set>

#include "platform/chunked_copy.hpp"
#include "platform/staging_name.hpp"
#include "support/faulty_file_system.hpp"
#include "support/fixtures.hpp"
#include "support/memory_file_system.hpp"
#include "support/translator_kinds.hpp"
#include "translator/rebase.hpp"
#include "translator/translator.hpp"

#ifndef _WIN32
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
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
  if constexpr (std::is_same_v<Traits, ExperimentFiles>) {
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
    {FileOp::kOpenTarget, false, Left::kNothing},  {FileOp::kOpenSource, false, Left::kNothing},
    {FileOp::kSourceSize, false, Left::kNothing},  {FileOp::kLook, false, Left::kNothing},
    {FileOp::kStage, false, Left::kNothing},       {FileOp::kPermissions, false, Left::kNothing},
    {FileOp::kRead, false, Left::kNothing},        {FileOp::kCopy, false, Left::kNothing},
    {FileOp::kCopy, true, Left::kNothing},         {FileOp::kRecheck, false, Left::kNothing},
    {FileOp::kCloseSource, false, Left::kNothing}, {FileOp::kWrite, false, Left::kNothing},
    {FileOp::kWrite, true, Left::kNothing},        {FileOp::kPlace, false, Left::kNothing},
    {FileOp::kIdentify, false, Left::kTranslated}, {FileOp::kDelete, false, Left::kTranslated},
};

template <class Traits>
class FaultInjection : public ::testing::Test {
 protected:
  const Path source_ = VEMRA_PATH("/lab/run.7.dat");
  const Path copy_ = VEMRA_PATH("/lab/run.7.") + Path(Traits::Kind().suffix);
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
    Translator translator(Traits::Kind(), files);
    EXPECT_TRUE(translator.Translate(source_)) << translator.ErrorDescription();
    EXPECT_EQ(memory.Get(copy_), translated_);
    translator.KillTemp();
    EXPECT_EQ(translator.Error(), Outcome::kNoError);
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

using Kinds = ::testing::Types<ExperimentFiles, EnvironmentFiles>;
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
  if constexpr (std::is_same_v<TypeParam, ExperimentFiles>) {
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
    Translator translator(TypeParam::Kind(), files);
    EXPECT_FALSE(translator.Translate(this->source_));
    EXPECT_EQ(memory.OpenFiles(), 0);
    if (fail_place) {
      EXPECT_EQ(translator.Error(), Outcome::kTranslateError);
      EXPECT_EQ(memory.Names(), std::vector<Path>{this->source_});
    } else {
      EXPECT_EQ(translator.Error(), Outcome::kZeroIndexesError);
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
      Translator translator(TypeParam::Kind(), files);

      const bool translated = translator.Translate(this->source_);
      EXPECT_EQ(memory.OpenFiles(), 0) << "a file was left open";
      const bool in_kill_temp = row.op == FileOp::kIdentify || row.op == FileOp::kDelete;
      if (in_kill_temp) {
        ASSERT_TRUE(translated) << translator.ErrorDescription();
        translator.KillTemp();
        EXPECT_EQ(translator.Error(), Outcome::kKillTempError);
      } else {
        EXPECT_FALSE(translated);
        EXPECT_EQ(translator.Error(), Outcome::kTranslateError);
      }
      ASSERT_TRUE(files.Fired());
      // The text says what failed and on which file.
      const std::string& description = translator.ErrorDescription();
      EXPECT_NE(description.find(kInjected), std::string::npos) << description;
      const bool on_copy = row.op != FileOp::kOpenSource && row.op != FileOp::kSourceSize &&
                           row.op != FileOp::kRead && row.op != FileOp::kRecheck &&
                           row.op != FileOp::kCloseSource;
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
      EXPECT_EQ(translator.Error(), Outcome::kNoError);
      EXPECT_EQ(translator.ErrorDescription(), "");
      EXPECT_EQ(memory.Names(), names);
      EXPECT_TRUE(translator.Translate(this->source_)) << translator.ErrorDescription();
      EXPECT_EQ(memory.Get(this->copy_), this->translated_);
    }
  }
}

// A failure of the copy made before or while the record is read waits for
// the decoding: a source that cannot be decoded is what the user must hear.
TYPED_TEST(FaultInjection, DecodingFailureIsToldBeforeAFailureOfTheCopy) {
  const Bytes cut(this->source_bytes_.begin(),
                  this->source_bytes_.end() - static_cast<std::ptrdiff_t>(kTrailer.size() + 1));
  for (const FileOp op :
       {FileOp::kOpenTarget, FileOp::kLook, FileOp::kStage, FileOp::kPermissions, FileOp::kWrite}) {
    SCOPED_TRACE(Name(op));
    MemoryFileSystem memory;
    memory.Put(this->source_, cut);
    memory.SetReadChunk(40000);
    FaultyFileSystem files(memory);
    files.FailAt(op, 1);
    Translator translator(TypeParam::Kind(), files);
    EXPECT_FALSE(translator.Translate(this->source_));
    EXPECT_TRUE(files.Fired());
    EXPECT_EQ(translator.Error(), Outcome::kTranslateError);
    EXPECT_TRUE(translator.ErrorDescription().starts_with("cannot decode " +
                                                          DisplayPath(this->source_) + " as "))
        << translator.ErrorDescription();
    EXPECT_EQ(memory.Names(), std::vector<Path>{this->source_});
    EXPECT_EQ(memory.OpenFiles(), 0);
  }
}

// A writer busy on the source while its record is read, between two reads
// of a record larger than the reader's buffer. The copy's record never mixes
// two versions: a change is noticed and the translation starts again, or, if
// the source keeps changing, fails and says so. A writer that only appends
// after the record does not make a translation fail.
TYPED_TEST(FaultInjection, SourceThatChangesWhileItsRecordIsRead) {
  const Bytes& first = this->source_bytes_;
  // The same record with other texts of the same lengths.
  Bytes second = first;
  std::replace(second.begin(), second.end(), std::byte{'u'}, std::byte{'v'});
  ASSERT_NE(second, first);
  const auto translated = [&](const Bytes& bytes) {
    MemoryFileSystem memory;
    memory.Put(this->source_, bytes);
    Translator translator(TypeParam::Kind(), memory);
    EXPECT_TRUE(translator.Translate(this->source_)) << translator.ErrorDescription();
    return memory.Get(this->copy_);
  };
  const Bytes first_translated = translated(first);
  const Bytes second_translated = translated(second);

  // One byte of text changed, the last 'u' before the second 32 KiB: read
  // already when the writer comes, and late in the first piece compared.
  Bytes one_byte = first;
  const auto late = std::find(std::make_reverse_iterator(one_byte.begin() + 32768), one_byte.rend(),
                              std::byte{'u'});
  ASSERT_NE(late, one_byte.rend());
  ASSERT_GT(one_byte.rend() - late, 16384);
  *late = std::byte{'v'};
  const Bytes one_byte_translated = translated(one_byte);

  struct Case {
    const char* what;
    int changes;                   // how many reads past the first chunk rewrite the source
    bool after_record;             // the writer appends after the record instead
    const Bytes* expected;         // the copy, or null when the translation must fail
    const Bytes* other = nullptr;  // what the writer writes, when not `second`
  };
  const Case cases[] = {
      {"rewritten once during the read", 1, false, &second_translated},
      {"one byte rewritten after it was read", 1, false, &one_byte_translated, &one_byte},
      // Three passes in all: the third reads a source at rest.
      {"rewritten during two passes, then left alone", 2, false, &first_translated},
      {"rewritten on every read", 1000, false, nullptr},
      {"appended to during every read", 1000, true, &first_translated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFileSystem memory;
    memory.Put(this->source_, first);
    memory.SetReadChunk(40000);
    int changes = 0;
    bool flip = false;
    // The writer comes at the read of the second chunk: once a pass, since
    // the re-read's pieces begin elsewhere.
    memory.OnSourceRead([&](std::uint64_t offset) {
      if (offset != 40000 || changes >= c.changes) return;
      ++changes;
      if (c.after_record) {
        memory.Overwrite(this->source_, memory.Get(this->source_).size(), kTrailer);
      } else {
        flip = !flip;
        memory.Overwrite(this->source_, 0, flip ? (c.other ? *c.other : second) : first);
      }
    });
    Translator translator(TypeParam::Kind(), memory);
    const bool done = translator.Translate(this->source_);
    EXPECT_GT(changes, 0) << "the writer never ran";
    EXPECT_EQ(memory.OpenFiles(), 0);
    if (c.expected != nullptr) {
      ASSERT_TRUE(done) << translator.ErrorDescription();
      EXPECT_EQ(memory.Get(this->copy_), *c.expected);
    } else {
      EXPECT_FALSE(done);
      EXPECT_EQ(translator.Error(), Outcome::kTranslateError);
      EXPECT_EQ(translator.ErrorDescription(),
                "cannot translate " + DisplayPath(this->source_) +
                    ": the source changed while it was read, 3 times in a row");
      EXPECT_EQ(memory.Names(), std::vector<Path>{this->source_});
    }
  }
}

// Writers that a second read alone cannot tell from a file at rest: between
// two pieces of a rewrite, the file holds a mix that both reads agree on.
// The clock stands still but for the translation's own pauses, so every
// case plays out the same way each time. The writer's steps come at a
// moment of that clock (ms after the first look), or during the first read.
TYPED_TEST(FaultInjection, WriterBetweenTwoPiecesIsNoticed) {
  const Bytes& first = this->source_bytes_;
  Bytes second = first;
  std::replace(second.begin(), second.end(), std::byte{'u'}, std::byte{'v'});
  const std::size_t half = first.size() / 2;
  Bytes mix = first;
  std::copy(second.begin() + static_cast<std::ptrdiff_t>(half), second.end(),
            mix.begin() + static_cast<std::ptrdiff_t>(half));
  const auto translated = [&](const Bytes& bytes) {
    MemoryFileSystem clean;
    clean.Put(this->source_, bytes);
    Translator translator(TypeParam::Kind(), clean);
    EXPECT_TRUE(translator.Translate(this->source_)) << translator.ErrorDescription();
    return clean.Get(this->copy_);
  };
  const Bytes first_translated = translated(first);
  const Bytes second_translated = translated(second);
  const Bytes half_of_second(second.begin(), second.begin() + static_cast<std::ptrdiff_t>(half));

  constexpr std::int64_t kMs = 1'000'000;
  constexpr std::int64_t kStart = 1'000'000'000'000'000'000;
  enum class Then {
    kNothing,
    kFinishAt15Ms,
    kFinishThroughMappingAt15Ms,
    kRewriteEvery,
    kAppendEvery
  };
  struct Case {
    const char* what;
    const Bytes* at_open;
    std::int64_t changed_ms;  // the source's change time, ms after the first look
    bool held_for_writing;    // another program holds it open for writing
    bool piece_during_read;   // the second half of `second` lands ahead of the first read
    Then then;
    const Bytes* expected;         // the copy, or null when the translation must fail
    std::int64_t longest_wait_ms;  // how long the translation may pause in all
  };
  const Case cases[] = {
      // Changed long ago and left alone: no pause at all.
      {"a quiet old file", &first, -60'000, false, false, Then::kNothing, &first_translated, 0},
      // The change time moved while the size stayed: read again from the start.
      {"a piece lands ahead of the reader, the rest at the next pause", &first, -60'000, false,
       true, Then::kFinishAt15Ms, &second_translated, 100},
      // Changed just now: wait until it was left alone longer than a writer pauses.
      {"stopped between two pieces for 15 ms", &mix, 0, false, false, Then::kFinishAt15Ms,
       &second_translated, 100},
      // Left alone longer than a writer usually pauses, but lately: a longer look.
      {"stopped between two pieces for 30 ms, finished 15 ms later", &mix, -30, false, false,
       Then::kFinishAt15Ms, &second_translated, 100},
      // Stores through a mapping move no change time; a writer that holds
      // the file open gets the longer look.
      {"held open, finished through a mapping after 15 ms", &mix, -60'000, true, false,
       Then::kFinishThroughMappingAt15Ms, &second_translated, 100},
      // Never at rest and never larger: the changed-source outcome, in bounded time.
      {"rewritten in place without end", &first, 0, false, false, Then::kRewriteEvery, nullptr,
       400},
      // An acquisition appending is never at rest either, but it grows: its record decides.
      {"appended to without end", &first, 0, false, false, Then::kAppendEvery, &first_translated,
       200},
      // A change time ahead of the clock (a coarse or a foreign one) that
      // never moves: after the wait, the record decides.
      {"a change time that never looks old", &first, 500, false, false, Then::kNothing,
       &first_translated, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFileSystem memory;
    memory.SetClock(kStart + c.changed_ms * kMs);
    memory.Put(this->source_, *c.at_open);
    memory.SetClock(kStart);
    memory.HoldForWriting(this->source_, c.held_for_writing);
    memory.SetReadChunk(40000);
    bool landed = !c.piece_during_read;
    bool finished = false;
    bool flip = false;
    memory.OnSourceRead([&](std::uint64_t offset) {
      if (landed || offset == 0) return;
      landed = true;
      memory.Overwrite(this->source_, half,
                       Bytes(second.begin() + static_cast<std::ptrdiff_t>(half), second.end()));
    });
    memory.OnPause([&] {
      switch (c.then) {
        case Then::kNothing: break;
        case Then::kFinishAt15Ms:
        case Then::kFinishThroughMappingAt15Ms:
          if (!finished && landed && memory.Now() >= kStart + 15 * kMs) {
            finished = true;
            memory.Overwrite(this->source_, 0, half_of_second,
                             c.then == Then::kFinishThroughMappingAt15Ms);
          }
          break;
        case Then::kRewriteEvery:
          flip = !flip;
          memory.Overwrite(this->source_, 0, flip ? second : first);
          break;
        case Then::kAppendEvery:
          memory.Overwrite(this->source_, memory.Get(this->source_).size(), kTrailer);
          break;
      }
    });
    Translator translator(TypeParam::Kind(), memory);
    const bool done = translator.Translate(this->source_);
    EXPECT_LE(memory.Paused(), c.longest_wait_ms * kMs);
    EXPECT_EQ(memory.OpenFiles(), 0);
    if (c.expected != nullptr) {
      EXPECT_TRUE(done) << translator.ErrorDescription();
      if (done) {
        EXPECT_EQ(memory.Get(this->copy_), *c.expected);
      }
    } else {
      EXPECT_FALSE(done);
      EXPECT_EQ(translator.ErrorDescription(),
                "cannot translate " + DisplayPath(this->source_) +
                    ": the source changed while it was read, 3 times in a row");
      EXPECT_EQ(memory.Names(), std::vector<Path>{this->source_});
    }
  }
}

// Volumes that keep change times to a second or two (exFAT, FAT) cut them
// down: a file written a second ago may read as changed two seconds ago,
// and still gets the pause. A time with digits below the second is taken
// as it reads.
TYPED_TEST(FaultInjection, CoarseChangeTimesAreWaitedFor) {
  const Bytes& first = this->source_bytes_;
  Bytes second = first;
  std::replace(second.begin(), second.end(), std::byte{'u'}, std::byte{'v'});
  struct Case {
    const char* volume;
    std::int64_t written;  // the change time the volume keeps
    std::int64_t now;
    int pauses;
  };
  constexpr std::int64_t kSecond = 1'000'000'000;
  const Case cases[] = {
      {"FAT, 1.9 s ago", 1000 * kSecond, 1000 * kSecond + 1'900'000'000, 1},
      {"exFAT, 0.9 s ago", 1001 * kSecond, 1001 * kSecond + 900'000'000, 1},
      {"FAT, 2.1 s ago", 1000 * kSecond, 1000 * kSecond + 2'100'000'000, 0},
      {"ext4, 0.9 s ago", 1001 * kSecond + 1, 1001 * kSecond + 900'000'001, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.volume);
    MemoryFileSystem memory;
    memory.SetClock(c.written);
    memory.Put(this->source_, first);
    memory.SetClock(c.now);
    // A writer that finishes during the first pause: only a later look sees it.
    bool written = false;
    memory.OnPause([&] {
      if (!written) memory.Overwrite(this->source_, 0, second);
      written = true;
    });
    Translator translator(TypeParam::Kind(), memory);
    ASSERT_TRUE(translator.Translate(this->source_)) << translator.ErrorDescription();
    EXPECT_EQ(std::min(memory.Pauses(), 1), c.pauses);
  }
}

// The copy's rest where the system offers no copy of its own: each byte at
// its own offset, up to where the source ends.
TEST(ChunkedCopy, MovesTheRangeToTheSameOffsetsAndStopsWhereTheSourceEnds) {
  Bytes bytes(200000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::byte>(i % 251);
  MemoryFileSystem memory;
  memory.Put(VEMRA_PATH("/lab/a"), bytes);
  const std::unique_ptr<File> source = memory.OpenSource(VEMRA_PATH("/lab/a"));
  const std::unique_ptr<TargetDirectory> target = memory.OpenTarget(VEMRA_PATH("/lab/b"));
  const std::unique_ptr<StagedCopy> staged = target->Stage(TargetDirectory::Access::kOwnerOnly);
  File& copy = staged->Contents();
  EXPECT_EQ(CopyInChunks(*source, copy, 70000, 150000), 150000u);
  EXPECT_EQ(CopyInChunks(*source, copy, 150000, 300000), 200000u);
  Bytes copied(bytes.size());
  ASSERT_EQ(copy.ReadAt(0, copied), bytes.size());
  EXPECT_TRUE(std::equal(copied.begin() + 70000, copied.end(), bytes.begin() + 70000));
  EXPECT_EQ(std::count(copied.begin(), copied.begin() + 70000, std::byte{0}), 70000);
  source->Close();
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

Facts Report(const Translator& translator, bool translated) {
  return {{"translated", translated ? "yes" : "no"},
          {"error", std::to_string(translator.ErrorCode())},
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

// The native file system with a look in between: at the moment the staged
// copy takes the source's permissions, and before the rest of the source is
// copied. Everything else goes straight through.
class Watched final : public FileSystem {
 public:
  std::function<void()> before_permissions = [] {};
  std::function<void()> before_copy = [] {};

  std::unique_ptr<File> OpenSource(const Path& path) override { return native_.OpenSource(path); }
  std::unique_ptr<TargetDirectory> OpenTarget(const Path& target) override {
    return std::make_unique<Target>(*this, native_.OpenTarget(target));
  }
  std::int64_t Now() override { return native_.Now(); }
  void Pause(std::int64_t nanoseconds) override { native_.Pause(nanoseconds); }

 private:
  struct Staged final : StagedCopy {
    Staged(Watched& w, std::unique_ptr<StagedCopy> c) : watched(w), inner(std::move(c)) {}
    File& Contents() override { return inner->Contents(); }
    void TakeSourcePermissions() override {
      watched.before_permissions();
      inner->TakeSourcePermissions();
    }
    void Reserve(std::uint64_t size) override { inner->Reserve(size); }
    void CopyFromSource(std::uint64_t from, std::uint64_t to) override {
      watched.before_copy();
      inner->CopyFromSource(from, to);
    }
    std::unique_ptr<PlacedCopy> Place() override { return inner->Place(); }
    Watched& watched;
    std::unique_ptr<StagedCopy> inner;
  };
  struct Target final : TargetDirectory {
    Target(Watched& w, std::unique_ptr<TargetDirectory> t) : watched(w), inner(std::move(t)) {}
    NameInfo Look() override { return inner->Look(); }
    std::unique_ptr<File> OpenSource(const Path& path) override { return inner->OpenSource(path); }
    std::unique_ptr<StagedCopy> Stage(Access access) override {
      return std::make_unique<Staged>(watched, inner->Stage(access));
    }
    Watched& watched;
    std::unique_ptr<TargetDirectory> inner;
  };
  FileSystem& native_ = NativeFileSystem();
};

// The mode of the one staging file in `dir`.
std::string StagingMode(const fs::path& dir) {
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().filename().string().starts_with(".vemra-")) {
      struct stat info {};
      ::lstat(entry.path().c_str(), &info);
      char text[8];
      std::snprintf(text, sizeof text, "%o", static_cast<unsigned>(info.st_mode & 07777));
      return text;
    }
  }
  return "none";
}

// Before it takes the source's permissions the copy is its maker's alone,
// whatever the umask: it already holds the record's bytes soon after.
TEST(RealFaults, StagedCopyIsOwnerOnlyUntilItTakesItsPermissions) {
  TempDir dir;
  WriteFile(dir.path() / "run.dat", LargeExperimentFile(0));
  ::chmod((dir.path() / "run.dat").c_str(), 0644);
  Watched files;
  std::string mode;
  files.before_permissions = [&] { mode = StagingMode(dir.path()); };
  const mode_t umask = ::umask(0);
  Translator translator(kCdtaKind, files);
  const bool translated = translator.Translate(dir / "run.dat");
  ::umask(umask);
  ASSERT_TRUE(translated) << translator.ErrorDescription();
  EXPECT_EQ(mode, "600");
}

// A fresh name that meets a file already there (another program's, or a
// staging file of another translator) is never opened: another name is tried.
TEST(RealFaults, StagingNameAlreadyTakenIsLeftAlone) {
  TempDir dir;
  WriteFile(dir.path() / "run.dat", LargeExperimentFile(0));
  WriteFile(dir.path() / ".vemra-000000000000", Hex({'n', 'o', 't', ' ', 'o', 'u', 'r', 's'}));
  static int calls;
  calls = 0;
  g_staging_namer = [] {
    return Path(++calls == 1 ? ".vemra-000000000000" : ".vemra-000000000001");
  };
  Translator translator(kCdtaKind);
  const bool translated = translator.Translate(dir / "run.dat");
  g_staging_namer = StagingLeaf;
  ASSERT_TRUE(translated) << translator.ErrorDescription();
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(ReadFile(dir.path() / ".vemra-000000000000"),
            Hex({'n', 'o', 't', ' ', 'o', 'u', 'r', 's'}));
  EXPECT_EQ(ReadFile(dir.path() / "run.ctmp"), Concat({Encode(SampleExperiment(0)), Bytes()}));
}

// A translation that fails after another program put its own file at the
// staging name: the clean-up deletes only the file it made.
TEST(RealFaults, FileAtTheStagingNameMeanwhileOutlivesTheFailure) {
  TempDir dir;
  WriteFile(dir.path() / "run.dat", LargeExperimentFile(0));
  const Bytes theirs = Hex({'t', 'h', 'e', 'i', 'r', 's'});
  WriteFile(dir.path() / "theirs", theirs);
  g_staging_namer = [] { return Path(".vemra-000000000000"); };
  Watched files;
  files.before_copy = [&] {
    fs::rename(dir.path() / "theirs", dir.path() / ".vemra-000000000000");
    throw FileError("the copy failed");
  };
  Translator translator(kCdtaKind, files);
  const bool translated = translator.Translate(dir / "run.dat");
  g_staging_namer = StagingLeaf;
  EXPECT_FALSE(translated);
  EXPECT_EQ(translator.ErrorDescription(), "the copy failed");
  EXPECT_EQ(ReadFile(dir.path() / ".vemra-000000000000"), theirs);
}

// A sparse source that grows while it is read: the copy is the source as
// it was when opened, with its holes, and nothing after; whether the source
// ends in a hole or in data that the growth carries on.
TEST(RealFaults, SparseSourceThatGrowsIsCopiedToItsSizeAtOpen) {
  constexpr std::uint64_t kSize = 8 << 20;
  const Bytes tail(4096, std::byte{'T'});
  for (const bool ends_in_data : {false, true}) {
    SCOPED_TRACE(ends_in_data ? "ends in data" : "ends in a hole");
    TempDir dir;
    const fs::path source = dir.path() / "run.dat";
    WriteFile(source, Encode(SampleExperiment(1)));
    fs::resize_file(source, kSize - (ends_in_data ? tail.size() : 0));
    if (ends_in_data) {
      std::ofstream(source, std::ios::binary | std::ios::app)
          .write(reinterpret_cast<const char*>(tail.data()),
                 static_cast<std::streamsize>(tail.size()));
    }
    Watched files;
    files.before_copy = [&] {
      std::ofstream(source, std::ios::binary | std::ios::app) << std::string(4096, 'X');
    };
    Translator translator(kCdtaKind, files);
    ASSERT_TRUE(translator.Translate(source.native())) << translator.ErrorDescription();
    Bytes expected = Encode(SampleExperiment(0));
    expected.resize(kSize - (ends_in_data ? tail.size() : 0));
    if (ends_in_data) expected = Concat({expected, tail});
    EXPECT_TRUE(ReadFile(translator.TempFile()) == expected)
        << "the copy has " << fs::file_size(translator.TempFile()) << " bytes, not " << kSize;
  }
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
    Translator translator(kCdtaKind);
    const bool translated = translator.Translate(dir / "run.dat");
    return Report(translator, translated);
  });
  ExpectTranslateError(
      facts, "cannot copy " + DisplayPath(dir / "run.dat") + " to " + DisplayPath(dir / ".vemra-"));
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
    Translator translator(kCdtaKind);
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

#endif

}  // namespace
}  // namespace vemra::test
