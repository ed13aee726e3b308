// The translating half of the directory-exchange race under Wine, where the
// held directory is only a name: exchange_race_wine.sh exchanges race\a
// with race\link (a link to race\other) from the Unix side meanwhile.
// race\other itself never moves, so its contents are checked by path after
// every round: a decoy there that was replaced or written to, or a name
// that appeared there, counts (and is put back). Everything else is the
// script's to check. Prints the counts and VEMRA-EXCHANGE-TRANSLATIONS-DONE.
// usage: exchange_race_wine RACE-DIR SECONDS
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "translator/translator.hpp"

namespace {

namespace fs = std::filesystem;

std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Write(const fs::path& path, const std::string& contents) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
}

int Run(const fs::path& race, double seconds) {
  const fs::path other = race / "other";
  std::map<std::string, std::string> decoys;
  for (const auto& entry : fs::directory_iterator(other)) {
    decoys[entry.path().filename().string()] = Contents(entry.path());
  }
  const fs::path source = race / "a" / "run.dat";
  vemra::Translator translator(vemra::kMdtaKind);
  unsigned long long rounds = 0, successes = 0, refusals = 0, kill_failures = 0, replaced = 0,
                     created = 0;
  std::map<std::string, unsigned long long> failures;  // by text, digits hidden
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() <
         seconds) {
    ++rounds;
    if (translator.Translate(source.native())) {
      ++successes;
      translator.KillTemp();
      if (translator.Error() != vemra::Outcome::kNoError) ++kill_failures;
    } else {
      ++refusals;
      std::string why = translator.ErrorDescription();
      const std::size_t path = why.find(race.string());
      if (path != std::string::npos) why.replace(path, race.string().size(), "RACE");
      for (std::size_t at = why.find(".vemra-"); at != std::string::npos;
           at = why.find(".vemra-", at + 1)) {
        why.replace(at, 19, ".vemra-*");
      }
      ++failures[why];
    }
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(other, error)) {
      const std::string name = entry.path().filename().string();
      const auto known = decoys.find(name);
      if (known == decoys.end()) {
        ++created;
        fs::remove(entry.path(), error);
      } else if (Contents(entry.path()) != known->second) {
        ++replaced;
        Write(entry.path(), known->second);
      }
    }
  }
  std::printf(
      "%llu rounds, %llu successes, %llu translations failed, %llu KillTemp failures; in "
      "other\\: %llu decoys replaced or written to, %llu names created\n",
      rounds, successes, refusals, kill_failures, replaced, created);
  for (const auto& [why, count] : failures) std::printf("%llu times: %s\n", count, why.c_str());
  std::printf("VEMRA-EXCHANGE-TRANSLATIONS-DONE\n");
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::printf("usage: exchange_race_wine RACE-DIR SECONDS\n");
    return 2;
  }
  return Run(argv[1], std::wcstod(argv[2], nullptr));
}
