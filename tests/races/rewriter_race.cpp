// A writer rewrites the source in place while translations of it run, over
// and over. A translation either gives a copy that is exactly the translation
// of one whole version, or fails with TranslateError and says that the source
// changed while it was read; a mix of the two versions in a copy reported as
// a success is the fault this hunts. Natively it drives the core's
// translator; on Windows, Vemra.dll through its class factory, and the
// writer writes through a handle of its own, as another program would.
//
// usage: rewriter_race record|after|pieces|mapping DIR SECONDS ROUNDS [counted]
//   record  the writer rewrites the whole file at offset 0, alternating two
//           versions of equal size that differ throughout the record
//   after   the writer rewrites the bytes after the record and appends to
//           the file, as an acquisition still running: every translation
//           must succeed, with the record of the one version there is
//   pieces  the writer rewrites the record in 4 KiB pieces with pauses of 1
//           to 10 ms between them, and rests between two versions
//   mapping the same through a shared mapping of the file, whose writes do
//           not move the file's change time
//   slow    as pieces with pauses of 25 to 50 ms, longer than a translation
//           waits for a file to be left alone: a measure, run with counted
// Each kind of file (a 150 KB environment record, larger than one read, and
// a 2 KB experiment record) runs for at most SECONDS or ROUNDS translations
// in DIR. Prints the counts of each kind, one FAIL line per fault, and
// VEMRA-REWRITER-RACE-OK when there was none; exits 1 otherwise. With
// `counted`, copies that mix the versions are counted and reported but are
// no fault: the measure of what a platform cannot notice.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "races/race_versions.hpp"

#ifdef _WIN32
#include "windows/com_support.hpp"
// com_support.hpp brings windows.h first.
#include <Vemra.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "translator/translator.hpp"
#endif

namespace vemra::race {
namespace {

namespace fs = std::filesystem;

constexpr const char* kChangedText = "the source changed while it was read";
// What the appending writer adds after the file's first bytes, and how much.
constexpr std::byte kAppendedByte{0x5A};
constexpr std::size_t kAppendBlock = 512;
constexpr std::size_t kAppendLimit = std::size_t{16} << 20;
// What the piecewise writers write at a time.
constexpr std::size_t kPiece = 4096;
// A writer in pieces that leaves the file mixed for longer than this was
// kept from waking up: no reader can tell it from a file at rest.
constexpr auto kLongestWriterPause = std::chrono::milliseconds(15);

std::atomic<int> g_faults{0};

void Fault(const std::string& what) {
  if (++g_faults <= 20) std::printf("FAIL: %s\n", what.c_str());
  std::fflush(stdout);
}

#ifdef _WIN32
// One object of the class, made through the module's own class factory.
template <class Interface, class Code>
class Subject {
 public:
  Subject(const CLSID& clsid, const IID& iid) {
    const std::wstring dll = test::ProgramDirectory() + L"Vemra.dll";
    const HMODULE module = LoadLibraryW(dll.c_str());
    using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    const auto get = module == nullptr
                         ? nullptr
                         : reinterpret_cast<GetClassObject>(reinterpret_cast<void (*)()>(
                               GetProcAddress(module, "DllGetClassObject")));
    test::Ref<IClassFactory> factory;
    if (get == nullptr || get(clsid, IID_IClassFactory, factory.OutVoid()) != S_OK ||
        factory->CreateInstance(nullptr, iid, object_.OutVoid()) != S_OK) {
      Die("cannot create the translator of " + test::Utf8(dll));
    }
  }
  bool Translate(const fs::path& path) {
    test::Bstr filename(path.wstring());
    VARIANT_BOOL result = VARIANT_FALSE;
    Check(object_->Translate(filename.get(), &result), "Translate");
    return result == VARIANT_TRUE;
  }
  void KillTemp() { Check(object_->KillTemp(), "KillTemp"); }
  int Error() {
    Code value{};
    Check(object_->get_Error(&value), "Error");
    return static_cast<int>(value);
  }
  std::string Description() {
    test::Bstr text;
    Check(object_->get_ErrorDescription(text.Out()), "ErrorDescription");
    return test::Utf8(text.text());
  }
  fs::path TempFile() {
    test::Bstr text;
    Check(object_->get_TempFile(text.Out()), "TempFile");
    return fs::path(text.text());
  }

 private:
  static void Check(HRESULT result, const char* member) {
    if (result != S_OK) Die(std::string(member) + " did not answer S_OK");
  }
  [[noreturn]] static void Die(const std::string& what) {
    std::printf("FAIL: %s\n", what.c_str());
    std::exit(3);
  }
  test::Ref<Interface> object_;
};

// The source as another program holds it open for writing, sharing everything.
class Writer {
 public:
  explicit Writer(const fs::path& path)
      : handle_(CreateFileW(path.c_str(), GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {
    if (handle_ == INVALID_HANDLE_VALUE) Fault("cannot open " + path.string() + " for writing");
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  ~Writer() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  bool WriteAt(std::uint64_t offset, std::span<const std::byte> bytes) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD written = 0;
    return ::WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, &at) &&
           written == bytes.size();
  }

 private:
  HANDLE handle_;
};

// The source mapped into memory for writing by another program, which
// keeps its handle open as such programs do; its stores are the writes.
class MappedWriter {
 public:
  explicit MappedWriter(const fs::path& path)
      : handle_(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {
    if (handle_ != INVALID_HANDLE_VALUE) {
      mapping_ = CreateFileMappingW(handle_, nullptr, PAGE_READWRITE, 0, 0, nullptr);
    }
    if (mapping_ != nullptr) {
      view_ = static_cast<std::byte*>(MapViewOfFile(mapping_, FILE_MAP_WRITE, 0, 0, 0));
    }
    if (view_ == nullptr) Fault("cannot map " + path.string() + " for writing");
  }
  MappedWriter(const MappedWriter&) = delete;
  MappedWriter& operator=(const MappedWriter&) = delete;
  ~MappedWriter() {
    if (view_ != nullptr) UnmapViewOfFile(view_);
    if (mapping_ != nullptr) CloseHandle(mapping_);
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  bool WriteAt(std::uint64_t offset, std::span<const std::byte> bytes) {
    if (view_ == nullptr) return false;
    std::memcpy(view_ + offset, bytes.data(), bytes.size());
    return true;
  }

 private:
  HANDLE handle_;
  HANDLE mapping_ = nullptr;
  std::byte* view_ = nullptr;
};

// The bytes of a file, read as a host reads a copy: sharing everything.
bool ReadWhole(const fs::path& path, Bytes& out) {
  return vemra::test::ReadShared(path.native(), out);
}
#else
class Subject {
 public:
  explicit Subject(const TranslatorKind& kind) : translator_(kind) {}
  bool Translate(const fs::path& path) { return translator_.Translate(path.native()); }
  void KillTemp() { translator_.KillTemp(); }
  int Error() { return translator_.ErrorCode(); }
  std::string Description() { return translator_.ErrorDescription(); }
  fs::path TempFile() { return fs::path(translator_.TempFile()); }

 private:
  Translator translator_;
};

class Writer {
 public:
  explicit Writer(const fs::path& path) : fd_(::open(path.c_str(), O_WRONLY | O_CLOEXEC)) {
    if (fd_ < 0) Fault("cannot open " + path.string() + " for writing");
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  ~Writer() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool WriteAt(std::uint64_t offset, std::span<const std::byte> bytes) {
    return ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset)) ==
           static_cast<ssize_t>(bytes.size());
  }

 private:
  int fd_;
};

// The source mapped into memory for writing by another program; its stores
// are the writes. The descriptor is closed at once: the mapping alone keeps
// the file writable.
class MappedWriter {
 public:
  explicit MappedWriter(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    struct stat info {};
    if (fd >= 0 && ::fstat(fd, &info) == 0) {
      size_ = static_cast<std::size_t>(info.st_size);
      void* view = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      if (view != MAP_FAILED) view_ = static_cast<std::byte*>(view);
    }
    if (fd >= 0) ::close(fd);
    if (view_ == nullptr) Fault("cannot map " + path.string() + " for writing");
  }
  MappedWriter(const MappedWriter&) = delete;
  MappedWriter& operator=(const MappedWriter&) = delete;
  ~MappedWriter() {
    if (view_ != nullptr) ::munmap(view_, size_);
  }
  bool WriteAt(std::uint64_t offset, std::span<const std::byte> bytes) {
    if (view_ == nullptr || offset + bytes.size() > size_) return false;
    std::memcpy(view_ + offset, bytes.data(), bytes.size());
    return true;
  }

 private:
  std::byte* view_ = nullptr;
  std::size_t size_ = 0;
};

bool ReadWhole(const fs::path& path, Bytes& out) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  out.resize(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
  return in.gcount() == static_cast<std::streamsize>(out.size());
}
#endif

enum class Mode { kRecord, kAfter, kPieces, kMapping, kSlowPieces };
using Clock = std::chrono::steady_clock;

void WriteWhole(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out.good()) Fault("cannot write " + path.string());
}

// The copy of one version translated alone, with nothing writing meanwhile,
// and the shortest time a translation of it took.
template <class S>
Bytes TranslatedAlone(S& subject, const fs::path& dir, const Bytes& version,
                      Clock::duration& fastest) {
  const fs::path source = dir / "alone.dat";
  WriteWhole(source, version);
  Bytes copy;
  for (int round = 0; round < 5; ++round) {
    const Clock::time_point began = Clock::now();
    const bool translated = subject.Translate(source);
    fastest = std::min(fastest, Clock::now() - began);
    if (!translated || !ReadWhole(subject.TempFile(), copy)) {
      Fault("cannot translate " + source.string() + " alone: " + std::to_string(subject.Error()) +
            " " + subject.Description());
    }
    subject.KillTemp();
  }
  return copy;
}

// The first offset at which `copy` differs from `expected`, or its size.
std::size_t FirstDifference(const Bytes& copy, const Bytes& expected) {
  const auto ends = std::mismatch(copy.begin(), copy.end(), expected.begin(), expected.end());
  return static_cast<std::size_t>(ends.first - copy.begin());
}

// What the writer thread shares with the translations: when to stop, and
// when each of its write calls began and ended.
class WriterState {
 public:
  // `stopped`: how long a write call lasts at least when the writer was
  // stopped inside it for a whole attempt at reading the record.
  explicit WriterState(Clock::duration stopped) : stopped_(stopped) {}
  std::atomic<bool> stop{false};
  // How many times longer the writer of pieces may rest between versions:
  // raised while no translation has found the file at rest, as on a machine
  // too busy for the rests a quiet one needs.
  std::atomic<unsigned> rest_scale{1};

  // One write call; `leaves_mix`: the file holds a mix of both versions
  // after it until the next.
  template <class W>
  bool Write(W& writer, std::uint64_t offset, std::span<const std::byte> bytes,
             bool leaves_mix = false) {
    const Clock::time_point began = Clock::now();
    {
      std::lock_guard lock(mutex_);
      current_ = began;
      writing_ = true;
    }
    const bool ok = writer.WriteAt(offset, bytes);
    std::lock_guard lock(mutex_);
    writing_ = false;
    calls_.push_back({began, Clock::now(), leaves_mix});
    if (calls_.size() > 4096) calls_.pop_front();
    ++writes_;
    return ok;
  }
  std::uint64_t Writes() {
    std::lock_guard lock(mutex_);
    return writes_;
  }

  // Whether a write call that overlapped [from, now] lasted longer than an
  // attempt at reading the record takes: the writer was stopped in the
  // middle of it (a busy machine takes its processor away for milliseconds),
  // and the file held a mix of both versions, unchanging, for every look a
  // reader could take meanwhile. No reader can tell that from a file at rest.
  bool StoppedInsideWriteSince(Clock::time_point from) {
    std::lock_guard lock(mutex_);
    if (writing_ && Clock::now() - current_ > stopped_) return true;
    for (auto call = calls_.rbegin(); call != calls_.rend() && call->ended >= from; ++call) {
      if (call->ended - call->began > stopped_) return true;
    }
    return false;
  }

  // Whether, at any time in [from, now], the file had held a mix for longer
  // than `longest`: a writer that paused in the middle of a version longer
  // than it meant to (its pauses are at most 10 ms; a busy machine can keep
  // it from waking up). A reader then sees a file at rest.
  bool PausedInsideRewriteSince(Clock::time_point from, Clock::duration longest) {
    std::lock_guard lock(mutex_);
    Clock::time_point next = writing_ ? current_ : Clock::now();
    for (auto call = calls_.rbegin(); call != calls_.rend() && next >= from; ++call) {
      if (call->leaves_mix && next - call->ended > longest) return true;
      next = call->began;
    }
    return false;
  }

 private:
  struct Call {
    Clock::time_point began;
    Clock::time_point ended;
    bool leaves_mix;
  };
  const Clock::duration stopped_;
  std::mutex mutex_;
  bool writing_ = false;
  Clock::time_point current_;
  std::deque<Call> calls_;
  std::uint64_t writes_ = 0;
};

// Rewrites the whole file, in bursts of a few versions back to back with
// pauses of random length up to `longest_pause` between them, so that some
// translations meet a burst and others read a file at rest.
void RewriteRecord(Writer& writer, const Versions& versions, WriterState& state,
                   Clock::duration longest_pause) {
  std::minstd_rand random(13);
  const auto longest_pause_us = static_cast<std::uint64_t>(std::max<std::int64_t>(
      1, std::chrono::duration_cast<std::chrono::microseconds>(longest_pause).count()));
  bool b = true;
  while (!state.stop.load()) {
    for (auto burst = 1 + random() % 6; burst > 0; --burst) {
      if (!state.Write(writer, 0, b ? versions.b : versions.a)) {
        Fault("the writer could not rewrite the source");
        return;
      }
      b = !b;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % longest_pause_us));
  }
}

// Rewrites the record in pieces of 4 KiB with a pause of 1 to 10 ms after each
// but the last, as a program that computes its next piece between writes,
// alternating the versions; between two versions it rests for up to
// `longest_rest`, so that some translations find it at rest.
template <class W>
void RewriteInPieces(W& writer, const Versions& versions, WriterState& state,
                     Clock::duration longest_rest, unsigned shortest_pause_ms = 1,
                     unsigned longest_pause_ms = 10) {
  std::minstd_rand random(19);
  const auto rest_us = static_cast<std::uint64_t>(std::max<std::int64_t>(
      1, std::chrono::duration_cast<std::chrono::microseconds>(longest_rest).count()));
  // A record smaller than a few pieces is still written in three.
  const std::size_t piece = std::min(kPiece, (versions.record_size + 2) / 3);
  bool b = true;
  while (!state.stop.load()) {
    const Bytes& version = b ? versions.b : versions.a;
    for (std::size_t at = 0; at < versions.record_size && !state.stop.load(); at += piece) {
      const std::size_t end = std::min(at + piece, versions.record_size);
      const bool last = end == versions.record_size;
      if (!state.Write(writer, at, {version.data() + at, end - at}, !last)) {
        Fault("the writer could not rewrite the source");
        return;
      }
      if (!last) {
        std::this_thread::sleep_for(std::chrono::milliseconds(
            shortest_pause_ms + random() % (longest_pause_ms - shortest_pause_ms + 1)));
      }
    }
    b = !b;
    std::this_thread::sleep_for(std::chrono::microseconds(random() % (rest_us * state.rest_scale)));
  }
}

// Rewrites what follows the record, alternating two tails, and appends, as
// an acquisition still running that rewrites its last block.
void RewriteAfterRecord(Writer& writer, const Versions& versions, WriterState& state) {
  Bytes tails[2];
  for (unsigned version = 1; version <= 2; ++version) {
    for (std::size_t at = versions.record_size; at < versions.a.size(); ++at) {
      tails[version - 1].push_back(TailByte(at, version));
    }
  }
  const Bytes appended(kAppendBlock, kAppendedByte);
  std::uint64_t size = versions.a.size();
  std::minstd_rand random(17);
  for (std::size_t round = 0; !state.stop.load(); ++round) {
    // At the limit the file rests: rewriting its tail without growing would
    // be a rewrite in place, which a translation may refuse.
    if (size + kAppendBlock > versions.a.size() + kAppendLimit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    bool ok = state.Write(writer, versions.record_size, tails[round % 2]);
    if (ok) {
      ok = state.Write(writer, size, appended);
      size += kAppendBlock;
    }
    if (!ok) {
      Fault("the writer could not write after the record");
      return;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 300));
  }
}

// A copy made while only the bytes after the record changed: the record of
// the one version, then tail bytes of any of the tails, then appended bytes.
bool IsCopyBesideAfterWriter(const Bytes& copy, const Bytes& expected, const Versions& versions,
                             std::string& why) {
  const std::size_t record = versions.record_size;
  if (copy.size() < versions.a.size() || copy.size() > versions.a.size() + kAppendLimit) {
    why = "the copy holds " + std::to_string(copy.size()) + " bytes";
    return false;
  }
  if (!std::equal(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(record),
                  copy.begin())) {
    why = "the record differs at byte " + std::to_string(FirstDifference(copy, expected));
    return false;
  }
  for (std::size_t at = record; at < copy.size(); ++at) {
    const bool ok = at < versions.a.size()
                        ? copy[at] == TailByte(at, 0) || copy[at] == TailByte(at, 1) ||
                              copy[at] == TailByte(at, 2)
                        : copy[at] == kAppendedByte;
    if (!ok) {
      why = "byte " + std::to_string(at) + " after the record was never written there";
      return false;
    }
  }
  return true;
}

struct Counts {
  std::uint64_t rounds = 0;
  std::uint64_t successes = 0;
  std::uint64_t mixed = 0;
  std::uint64_t refusals = 0;
  // Mixed copies made while the writer was stopped inside a write call.
  std::uint64_t held_mixed = 0;
};

template <class S>
void RunKind(S& subject, const char* kind, const char* suffix, int no_error, const Versions& v,
             Mode mode, bool counted, const fs::path& dir, double seconds, std::uint64_t rounds) {
  // Whatever an earlier run left there would count as left by this one.
  fs::remove_all(dir);
  fs::create_directories(dir);
  Clock::duration fastest = Clock::duration::max();
  const Bytes expected_a = TranslatedAlone(subject, dir, v.a, fastest);
  const Bytes expected_b = TranslatedAlone(subject, dir, v.b, fastest);
  if (expected_a.size() != v.a.size() || expected_a == v.a || expected_a == expected_b) {
    Fault(std::string(kind) + ": the versions translated alone do not tell A from B");
    return;
  }
  const fs::path source = dir / "run.dat";
  const fs::path temp = dir / (std::string("run.") + suffix);
  WriteWhole(source, v.a);

  Counts counts;
  // Reading the record and looking again take a good part of a translation:
  // a write call longer than half the fastest one held the writer stopped.
  WriterState state(fastest / 2);
  // Pauses long enough for a whole translation now and then, in a build of
  // any speed. A record read in one piece is torn only by a write during that
  // very read: its writer pauses less. A translation waits for a file that
  // changed a moment ago to be left alone for a while (tens of
  // milliseconds): some pauses are that long.
  const Clock::duration pause =
      (v.record_size > 64 * 1024 ? 3 * fastest : fastest / 4) + std::chrono::milliseconds(60);
  // Rests between two versions that a translation which waits for the file
  // to settle and looks again after a pause can fit in.
  const Clock::duration rest = std::chrono::milliseconds(150) + 4 * fastest;
  std::optional<Writer> writer;
  std::optional<MappedWriter> mapped;
  if (mode == Mode::kMapping) {
    mapped.emplace(source);
  } else {
    writer.emplace(source);
  }
  std::thread writing([&] {
    switch (mode) {
      case Mode::kRecord: RewriteRecord(*writer, v, state, pause); break;
      case Mode::kAfter: RewriteAfterRecord(*writer, v, state); break;
      case Mode::kPieces: RewriteInPieces(*writer, v, state, rest); break;
      case Mode::kMapping: RewriteInPieces(*mapped, v, state, rest); break;
      case Mode::kSlowPieces: RewriteInPieces(*writer, v, state, rest, 25, 50); break;
    }
  });
  const auto start = Clock::now();
  const auto round_text = [&] {
    return std::string(kind) + " round " + std::to_string(counts.rounds);
  };
  // Until the time is up, or on a machine so busy that no translation has
  // succeeded yet, up to four times as long: a run without one tests nothing.
  const auto time_left = [&] {
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    return elapsed < seconds || (counts.successes == 0 && elapsed < 4 * seconds);
  };
  while (counts.rounds < rounds && time_left()) {
    ++counts.rounds;
    const Clock::time_point began = Clock::now();
    const bool translated = subject.Translate(source);
    const bool writer_stopped = state.StoppedInsideWriteSince(began) ||
                                state.PausedInsideRewriteSince(began, kLongestWriterPause);
    if (!translated) {
      const std::string text = subject.Description();
      if (subject.Error() == no_error + 1 && text.find(kChangedText) != std::string::npos &&
          mode != Mode::kAfter) {
        ++counts.refusals;
        if (counts.successes == 0 && counts.refusals % 4 == 0 && state.rest_scale < 16) {
          state.rest_scale = state.rest_scale * 2;
        }
      } else {
        Fault(round_text() + ": Translate failed with " + std::to_string(subject.Error()) + " " +
              text);
      }
      continue;
    }
    Bytes copy;
    if (subject.TempFile() != temp || !ReadWhole(temp, copy)) {
      Fault(round_text() + ": no copy at " + temp.string() + " (TempFile " +
            subject.TempFile().string() + ")");
    } else if (mode != Mode::kAfter) {
      if (copy == expected_a || copy == expected_b) {
        ++counts.successes;
      } else if (writer_stopped) {
        ++counts.held_mixed;
      } else {
        if (++counts.mixed <= 3 && !counted) {
          Fault(round_text() + ": the copy " + temp.string() +
                " mixes both versions: it differs from A at byte " +
                std::to_string(FirstDifference(copy, expected_a)) + " and from B at byte " +
                std::to_string(FirstDifference(copy, expected_b)));
        }
      }
    } else {
      std::string why;
      if (IsCopyBesideAfterWriter(copy, expected_a, v, why)) {
        ++counts.successes;
      } else if (++counts.mixed <= 3) {
        Fault(round_text() + ": the copy " + temp.string() + " is wrong: " + why);
      }
    }
    subject.KillTemp();
    if (subject.Error() != no_error || fs::exists(temp)) {
      Fault(round_text() + ": KillTemp answered " + std::to_string(subject.Error()) + " " +
            subject.Description());
    }
  }
  state.stop = true;
  writing.join();

  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  if (names != std::vector<std::string>{"alone.dat", "run.dat"}) {
    std::string list;
    for (const std::string& name : names) list += " " + name;
    Fault(std::string(kind) + ": " + dir.string() + " holds" + list);
  }
  std::printf(
      "%s, record of %zu bytes: %llu rounds, %llu successes, %llu mixed copies, %llu refusals, "
      "%llu writes; %llu mixed copies while the writer was stopped inside a write\n",
      kind, v.record_size, static_cast<unsigned long long>(counts.rounds),
      static_cast<unsigned long long>(counts.successes),
      static_cast<unsigned long long>(counts.mixed),
      static_cast<unsigned long long>(counts.refusals),
      static_cast<unsigned long long>(state.Writes()),
      static_cast<unsigned long long>(counts.held_mixed));
  std::printf(
      "%s: %llu of %llu successful translations torn (%llu of them while the writer "
      "was held up)\n",
      kind, static_cast<unsigned long long>(counts.mixed + counts.held_mixed),
      static_cast<unsigned long long>(counts.successes + counts.mixed + counts.held_mixed),
      static_cast<unsigned long long>(counts.held_mixed));
  std::fflush(stdout);
  if (counts.mixed > 0 && !counted) {
    Fault(std::string(kind) + ": " + std::to_string(counts.mixed) +
          " successful translations gave copies that are neither version");
  }
  // A translator that refuses every time would pass the rest; a writer that
  // never wrote would test nothing.
  if (counts.successes == 0 || state.Writes() == 0) {
    Fault(std::string(kind) + ": no successful translation or no write in " +
          std::to_string(counts.rounds) + " rounds");
  }
}

int Run(Mode mode, bool counted, const fs::path& dir, double seconds, std::uint64_t rounds) {
  const Versions environment = EnvironmentVersions(6000);
  const Versions experiment = ExperimentVersions();
#ifdef _WIN32
  {
    Subject<_MdtaTranslator, MdtaError> subject(CLSID_MdtaTranslator, IID__MdtaTranslator);
    RunKind(subject, "environment", "mtmp", 200, environment, mode, counted, dir / "environment",
            seconds, rounds);
  }
  {
    Subject<_CdtaTranslator, CdtaError> subject(CLSID_CdtaTranslator, IID__CdtaTranslator);
    RunKind(subject, "experiment", "ctmp", 100, experiment, mode, counted, dir / "experiment",
            seconds, rounds);
  }
#else
  Subject environment_subject(kMdtaKind);
  RunKind(environment_subject, "environment", "mtmp", 200, environment, mode, counted,
          dir / "environment", seconds, rounds);
  Subject experiment_subject(kCdtaKind);
  RunKind(experiment_subject, "experiment", "ctmp", 100, experiment, mode, counted,
          dir / "experiment", seconds, rounds);
#endif
  if (g_faults > 0) return 1;
  std::printf("VEMRA-REWRITER-RACE-OK\n");
  return 0;
}

}  // namespace
}  // namespace vemra::race

int main(int argc, char** argv) {
  using vemra::race::Mode;
  const std::pair<const char*, Mode> modes[] = {{"record", Mode::kRecord},
                                                {"after", Mode::kAfter},
                                                {"pieces", Mode::kPieces},
                                                {"mapping", Mode::kMapping},
                                                {"slow", Mode::kSlowPieces}};
  const auto named = std::find_if(std::begin(modes), std::end(modes), [&](const auto& m) {
    return argc > 1 && std::string(argv[1]) == m.first;
  });
  const bool counted = argc == 6 && std::string(argv[5]) == "counted";
  if (named == std::end(modes) || (argc != 5 && !counted)) {
    std::printf(
        "usage: rewriter_race record|after|pieces|mapping|slow DIR SECONDS ROUNDS [counted]\n");
    return 2;
  }
#ifdef _WIN32
  CoInitialize(nullptr);
#endif
  const int status =
      vemra::race::Run(named->second, counted, std::filesystem::path(argv[2]).make_preferred(),
                       std::atof(argv[3]), std::strtoull(argv[4], nullptr, 10));
#ifdef _WIN32
  CoUninitialize();
#endif
  return status;
}
