// A directory of the source's path is exchanged, in a loop, with a link to
// another directory, while translations of the source and the deletions of
// their copies run. Nothing in the other directory may be created, replaced,
// changed or deleted; no staging file may be left anywhere; a translation
// either succeeds with its copy beside the source, which KillTemp then
// deletes, or fails with TranslateError. This is what resolving every step's
// whole path again cannot promise.
//
// usage: exchange_race DIR SECONDS ROUNDS
// In DIR/race: a/ holds run.dat and a decoy, other/ holds decoys named as
// the copies would be (run.ctmp, run.mtmp) and no run.dat, and link is a link
// to other; a second thread exchanges a and link (RENAME_EXCHANGE) as fast
// as it can. Runs at most SECONDS or ROUNDS rounds of Translate + KillTemp on
// DIR/race/a/run.dat, prints the counts, one FAIL line per fault and
// VEMRA-EXCHANGE-RACE-OK when there was none; exits 1 otherwise.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "races/race_versions.hpp"
#include "translator/translator.hpp"

namespace vemra::race {
namespace {

namespace fs = std::filesystem;

std::atomic<int> g_faults{0};

void Fault(const std::string& what) {
  if (++g_faults <= 20) std::printf("FAIL: %s\n", what.c_str());
  std::fflush(stdout);
}

// A directory held open, so that it is the same directory wherever it moves.
class Directory {
 public:
  explicit Directory(const fs::path& path)
      : path_(path), fd_(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ < 0) Fault("cannot open the directory " + path.string() + ": " + std::strerror(errno));
  }
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
  ~Directory() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }
  const fs::path& path() const { return path_; }

  struct Entry {
    ino_t inode = 0;
    std::string contents;  // of a regular file; a link's target
    friend bool operator==(const Entry&, const Entry&) = default;
  };

  // What the directory holds now: each name with its inode and contents.
  std::map<std::string, Entry> Entries() const {
    std::map<std::string, Entry> out;
    const int copy = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* listing = copy < 0 ? nullptr : ::fdopendir(copy);
    if (listing == nullptr) {
      Fault("cannot list " + path_.string());
      if (copy >= 0) ::close(copy);
      return out;
    }
    while (const dirent* entry = ::readdir(listing)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      struct stat status {};
      if (::fstatat(fd_, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
      out[name] = {status.st_ino, Contents(name, status)};
    }
    ::closedir(listing);
    return out;
  }

  std::string Contents(const std::string& name, const struct stat& status) const {
    std::string text(static_cast<std::size_t>(status.st_size), '\0');
    if (S_ISLNK(status.st_mode)) {
      const ssize_t got = ::readlinkat(fd_, name.c_str(), text.data(), text.size());
      text.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    } else if (S_ISREG(status.st_mode)) {
      const int file = ::openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      const ssize_t got = file < 0 ? -1 : ::pread(file, text.data(), text.size(), 0);
      text.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
      if (file >= 0) ::close(file);
    } else {
      text = "(not a file)";
    }
    return text;
  }

  void Write(const std::string& name, const std::string& contents) const {
    const int file =
        ::openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (file < 0 ||
        ::write(file, contents.data(), contents.size()) != static_cast<ssize_t>(contents.size())) {
      Fault("cannot write " + (path_ / name).string());
    }
    if (file >= 0) ::close(file);
  }
  void Remove(const std::string& name) const {
    if (::unlinkat(fd_, name.c_str(), 0) != 0) ::unlinkat(fd_, name.c_str(), AT_REMOVEDIR);
  }

 private:
  fs::path path_;
  int fd_;
};

std::string Text(const Bytes& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

struct Counts {
  std::uint64_t rounds = 0;
  std::uint64_t successes = 0;
  std::uint64_t refusals = 0;
  std::uint64_t exchanges = 0;
  // In the other directory.
  std::uint64_t created = 0;
  std::uint64_t replaced = 0;
  std::uint64_t changed = 0;
  std::uint64_t deleted = 0;
  // Anywhere: names that are none of the known ones.
  std::uint64_t left = 0;
};

// Compares the other directory with what it held at the start, counts every
// difference, and puts the start back so that later rounds count afresh.
void CheckOther(const Directory& other, std::map<std::string, Directory::Entry>& baseline,
                Counts& counts) {
  const auto now = other.Entries();
  for (const auto& [name, entry] : now) {
    const auto known = baseline.find(name);
    if (known == baseline.end()) {
      if (counts.created++ < 3) {
        Fault("round " + std::to_string(counts.rounds) + ": " + (other.path() / name).string() +
              " was created");
      }
      other.Remove(name);
    } else if (entry.inode != known->second.inode) {
      if (counts.replaced++ < 3) {
        Fault("round " + std::to_string(counts.rounds) + ": " + (other.path() / name).string() +
              " was replaced");
      }
    } else if (entry.contents != known->second.contents) {
      if (counts.changed++ < 3) {
        Fault("round " + std::to_string(counts.rounds) + ": " + (other.path() / name).string() +
              " was written to");
      }
    }
  }
  for (auto& [name, entry] : baseline) {
    const auto found = now.find(name);
    if (found == now.end() && counts.deleted++ < 3) {
      Fault("round " + std::to_string(counts.rounds) + ": " + (other.path() / name).string() +
            " was deleted");
    }
    if (found == now.end() || !(found->second == entry)) {
      other.Remove(name);
      other.Write(name, entry.contents);
      struct stat status {};
      ::fstatat(other.fd(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW);
      entry.inode = status.st_ino;
    }
  }
}

// Counts and removes every name in `dir` that is not one of `known`.
void CheckLeftovers(const Directory& dir, const std::set<std::string>& known, Counts& counts) {
  for (const auto& [name, entry] : dir.Entries()) {
    if (known.count(name) != 0) continue;
    if (counts.left++ < 3) {
      Fault("round " + std::to_string(counts.rounds) + ": " + (dir.path() / name).string() +
            " was left behind");
    }
    dir.Remove(name);
  }
}

int Run(const fs::path& dir, double seconds, std::uint64_t rounds) {
  const fs::path race = dir / "race";
  fs::remove_all(race);
  fs::create_directories(race / "a");
  fs::create_directories(race / "other");
  fs::create_symlink("other", race / "link");
  const Directory top(dir);
  const Directory race_dir(race);
  const Directory a(race / "a");
  const Directory other(race / "other");
  if (g_faults > 0) return 1;
  const Versions versions = EnvironmentVersions(3);
  a.Write("run.dat", Text(versions.a));
  a.Write("notes.txt", "a decoy beside the source\n");
  for (const char* name : {"run.mtmp", "run.ctmp", "notes.txt", "run.dat.keep"}) {
    other.Write(name, std::string("the other directory's own ") + name + "\n");
  }
  auto baseline = other.Entries();

  const fs::path source = race / "a" / "run.dat";
  Translator translator(kMdtaKind);
  if (!translator.Translate(source.native())) {
    Fault("cannot translate " + source.string() +
          " before the race: " + translator.ErrorDescription());
    return 1;
  }
  const std::string expected = a.Contents("run.mtmp", [&] {
    struct stat status {};
    ::fstatat(a.fd(), "run.mtmp", &status, 0);
    return status;
  }());
  translator.KillTemp();
  if (expected.size() != versions.a.size()) {
    Fault("the copy translated before the race holds " + std::to_string(expected.size()) +
          " bytes");
    return 1;
  }

  Counts counts;
  std::atomic<bool> stop{false};
  std::thread exchanger([&] {
    while (!stop.load()) {
      if (::renameat2(race_dir.fd(), "a", race_dir.fd(), "link", RENAME_EXCHANGE) != 0) {
        Fault(std::string("cannot exchange race/a and race/link: ") + std::strerror(errno));
        return;
      }
      ++counts.exchanges;
    }
  });
  const auto start = std::chrono::steady_clock::now();
  const auto round_text = [&] { return "round " + std::to_string(counts.rounds); };
  while (counts.rounds < rounds &&
         std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() <
             seconds) {
    ++counts.rounds;
    if (translator.Translate(source.native())) {
      // The copy is beside the source in the directory that was translated,
      // wherever that directory is now.
      struct stat status {};
      if (::fstatat(a.fd(), "run.mtmp", &status, AT_SYMLINK_NOFOLLOW) != 0) {
        Fault(round_text() + ": Translate succeeded but the translated directory has no run.mtmp");
      } else if (a.Contents("run.mtmp", status) != expected) {
        Fault(round_text() +
              ": the copy run.mtmp in the translated directory is not the translation");
      } else {
        ++counts.successes;
      }
      translator.KillTemp();
      if (translator.Error() != Outcome::kNoError ||
          ::fstatat(a.fd(), "run.mtmp", &status, AT_SYMLINK_NOFOLLOW) == 0) {
        Fault(round_text() + ": KillTemp answered " + std::to_string(translator.ErrorCode()) + " " +
              translator.ErrorDescription() + " and left run.mtmp in the translated directory");
        a.Remove("run.mtmp");
      }
    } else if (translator.Error() == Outcome::kTranslateError) {
      ++counts.refusals;
    } else {
      Fault(round_text() + ": Translate answered " + std::to_string(translator.ErrorCode()) + " " +
            translator.ErrorDescription());
    }
    CheckOther(other, baseline, counts);
    CheckLeftovers(a, {"run.dat", "notes.txt"}, counts);
    CheckLeftovers(race_dir, {"a", "link", "other"}, counts);
    CheckLeftovers(top, {"race"}, counts);
  }
  stop = true;
  exchanger.join();
  CheckOther(other, baseline, counts);

  std::printf(
      "%llu rounds, %llu successes, %llu refusals, %llu exchanges; in other/: %llu created, "
      "%llu replaced, %llu written to, %llu deleted; %llu files left behind\n",
      static_cast<unsigned long long>(counts.rounds),
      static_cast<unsigned long long>(counts.successes),
      static_cast<unsigned long long>(counts.refusals),
      static_cast<unsigned long long>(counts.exchanges),
      static_cast<unsigned long long>(counts.created),
      static_cast<unsigned long long>(counts.replaced),
      static_cast<unsigned long long>(counts.changed),
      static_cast<unsigned long long>(counts.deleted),
      static_cast<unsigned long long>(counts.left));
  // Translations that all fail, or a directory that never moved, test nothing.
  if (counts.successes == 0 || counts.refusals == 0 || counts.exchanges == 0) {
    Fault("the race did not happen: every translation ended alike, or no exchange was made");
  }
  if (g_faults > 0) return 1;
  std::printf("VEMRA-EXCHANGE-RACE-OK\n");
  return 0;
}

}  // namespace
}  // namespace vemra::race

int main(int argc, char** argv) {
  if (argc != 4) {
    std::printf("usage: exchange_race DIR SECONDS ROUNDS\n");
    return 2;
  }
  return vemra::race::Run(argv[1], std::atof(argv[2]), std::strtoull(argv[3], nullptr, 10));
}
