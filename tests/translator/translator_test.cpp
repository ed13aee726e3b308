/*
 * Exercises Translator on real files, once for experiment and once for environment records,
 * through a fixture that writes sources into a temporary folder. A successful Translate leaves a
 * re-based copy under the source's name with another suffix, which the object owns until KillTemp;
 * until then a further Translate is refused. Errors are read as an offset from the class's base
 * number: 0 for none, 1 when a source is refused or cannot be read, 2 when deletion failed, 3 when
 * re-basing failed. Separate plain tests cover the naming rules and one small file byte by byte.
 */
#include "translator/translator.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/fixtures.hpp"
#include "support/link_folder.hpp"
#include "support/translator_kinds.hpp"
#include "translator/temp_name.hpp"

namespace vemra::test {
namespace {

namespace fs = std::filesystem;

// What the tests need to know of each class beyond its traits.
template <class Traits>
struct Kind;
// kBase is the class's number for no error; the tests add 1, 2 or 3 to it. kArrays is how many
// lower bounds a sample holds.
template <>
struct Kind<ExperimentFiles> {
  static ExpConfig Sample(std::int32_t lower) { return SampleExperiment(lower); }
  static constexpr std::int32_t kBase = 100;
  static constexpr const char* kSuffix = "ctmp";
  static constexpr std::size_t kArrays = 14;
};
template <>
struct Kind<EnvironmentFiles> {
  static MdtaHeader Sample(std::int32_t lower) { return SampleEnvironment(lower); }
  static constexpr std::int32_t kBase = 200;
  static constexpr const char* kSuffix = "mtmp";
  static constexpr std::size_t kArrays = 2;
};

const Bytes kTrailer = Hex({0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x01, 0x02, 0x03, 0xFF});

template <class Traits>
class TranslatorTest : public ::testing::Test {
 protected:
  using K = Kind<Traits>;
  using Record = typename Traits::Record;

  // Writes a source file and remembers its bytes: every test checks on the
  // way out that no source was changed.
  Path Source(const std::string& name, const Bytes& bytes) {
    const fs::path path = dir_.path() / name;
    WriteFile(path, bytes);
    sources_.emplace_back(path, bytes);
    return path.native();
  }

  // The default name has two dots, so a copy named run.1.ctmp shows that the cut is made at the
  // last one.
  Path SampleSource(std::int32_t lower, const std::string& name = "run.1.dat") {
    return Source(name, Concat({Encode(K::Sample(lower)), kTrailer}));
  }

  // Runs before dir_ is destroyed, so the sources can still be read.
  void TearDown() override {
    for (const auto& [path, bytes] : sources_) {
      EXPECT_EQ(ReadFile(path), bytes) << "source changed: " << path;
    }
  }

  // Covers what the object reports; whether a file remains on disk is for the calling test to
  // check.
  void ExpectNoCopy(const Translator& translator) {
    EXPECT_FALSE(translator.IsTempAlive());
    EXPECT_EQ(translator.TempFile(), Path());
  }

  // Directory iteration has no fixed order, so the names are sorted to make two listings
  // comparable. Contents are not compared.
  std::vector<fs::path> Listing() const {
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(dir_.path())) names.push_back(entry.path());
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir dir_;
  std::vector<std::pair<fs::path, Bytes>> sources_;
};

using Kinds = ::testing::Types<ExperimentFiles, EnvironmentFiles>;
// Each TYPED_TEST is instantiated once per class. The fixture is then a dependent base, which is
// why its members are reached through this->.
TYPED_TEST_SUITE(TranslatorTest, Kinds);

TYPED_TEST(TranslatorTest, NewObjectHasNoCopyAndNoError) {
  Translator translator{TypeParam::Kind()};
  this->ExpectNoCopy(translator);
  EXPECT_EQ(translator.ErrorCode(), Kind<TypeParam>::kBase);
  EXPECT_EQ(translator.ErrorDescription(), "");
}

TYPED_TEST(TranslatorTest, CopyDiffersOnlyInLowerBoundsAndKillTempDeletesIt) {
  const Path source = this->SampleSource(1);
  Translator translator{TypeParam::Kind()};
  ASSERT_TRUE(translator.Translate(source)) << translator.ErrorDescription();

  const fs::path copy = this->dir_.path() / (std::string("run.1.") + Kind<TypeParam>::kSuffix);
  EXPECT_EQ(translator.TempFile(), copy.native());
  EXPECT_TRUE(translator.IsTempAlive());
  EXPECT_EQ(translator.ErrorCode(), Kind<TypeParam>::kBase);
  EXPECT_EQ(translator.ErrorDescription(), "");

  // Each lower bound 1 became 0: one byte per array, and nothing else.
  const Bytes original = ReadFile(source);
  const Bytes copied = ReadFile(copy);
  ASSERT_EQ(copied.size(), original.size());
  EXPECT_EQ(DifferingOffsets(original, copied).size(), Kind<TypeParam>::kArrays);
  // Encoding a sample made with lower bound 0 gives the expected bytes without using the re-base
  // code.
  EXPECT_EQ(copied, Concat({Encode(Kind<TypeParam>::Sample(0)), kTrailer}));

  translator.KillTemp();
  EXPECT_FALSE(fs::exists(copy));
  this->ExpectNoCopy(translator);
  EXPECT_EQ(translator.ErrorCode(), Kind<TypeParam>::kBase);
}

// Check answers as Translate would and leaves nothing: no file, no name.
TYPED_TEST(TranslatorTest, CheckLeavesNeitherACopyNorItsName) {
  const Path source = this->SampleSource(1);
  const std::vector<fs::path> before = this->Listing();
  Translator translator{TypeParam::Kind()};
  EXPECT_TRUE(translator.Check(source)) << translator.ErrorDescription();
  EXPECT_EQ(translator.ErrorCode(), Kind<TypeParam>::kBase);
  this->ExpectNoCopy(translator);
  EXPECT_EQ(this->Listing(), before);
}

// Lower bounds of 0 leave the re-base nothing to change, so the copy, trailer included, must match
// the source in full.
TYPED_TEST(TranslatorTest, ZeroBasedSourceGivesAnIdenticalCopy) {
  const Path source = this->SampleSource(0);
  Translator translator{TypeParam::Kind()};
  ASSERT_TRUE(translator.Translate(source)) << translator.ErrorDescription();
  EXPECT_EQ(ReadFile(translator.TempFile()), ReadFile(source));
}

// The refusal changes only the error state: flag, name and copy stay those of the first source.
// Other refused sources give base + 1 too, so the text is what tells this one apart.
TYPED_TEST(TranslatorTest, SecondTranslateIsRefusedAndKeepsTheLiveCopy) {
  const Path source = this->SampleSource(3);
  const Path other = this->SampleSource(2, "other.dat");
  Translator translator{TypeParam::Kind()};
  ASSERT_TRUE(translator.Translate(source));
  const Path live = translator.TempFile();
  const Bytes live_bytes = ReadFile(live);

  EXPECT_FALSE(translator.Translate(other));
  EXPECT_EQ(translator.ErrorCode(), Kind<TypeParam>::kBase + 1);
  EXPECT_EQ(translator.ErrorDescription(), "Translator already has living file");
  EXPECT_TRUE(translator.IsTempAlive());
  EXPECT_EQ(translator.TempFile(), live);
  EXPECT_EQ(ReadFile(live), live_bytes);
  EXPECT_FALSE(fs::exists(this->dir_.path() / (std::string("other.") + Kind<TypeParam>::kSuffix)));

  translator.KillTemp();
  EXPECT_TRUE(translator.Translate(other));
}

TYPED_TEST(TranslatorTest, ReindexFailureLeavesAFullCopyThatIsNoLongerOwned) {
  // Count 32767 with lower bound 1 puts the upper bound at 1 + 32767 - 1 = 32767, the top of the
  // signed 16-bit range, and the re-base must report an overflow. The other arrays, also at lower
  // bound 1, come earlier in the record.
  auto record = Kind<TypeParam>::Sample(1);
  ArrayDims(record).back()->front() = {32767, 1};  // the last array: bounds 1 to 32767
  // Keep elements consistent with the header so the file decodes.
  if constexpr (std::is_same_v<TypeParam, ExperimentFiles>) {
    record.UDT.Units.elements.assign(32767, "u");
  } else {
    record.EnvironmentLabels.Units.elements.assign(32767, "u");
  }
  const Path source = this->Source("big.dat", Concat({Encode(record), kTrailer}));
  Translator translator{TypeParam::Kind()};
  EXPECT_FALSE(translator.Translate(source));
  EXPECT_EQ(translator.ErrorCode(), Kind<TypeParam>::kBase + 3);
  EXPECT_NE(translator.ErrorDescription().find("Overflow"), std::string::npos);
  this->ExpectNoCopy(translator);

  const fs::path copy = this->dir_.path() / (std::string("big.") + Kind<TypeParam>::kSuffix);
  // The copy equals the source byte for byte: none of the earlier arrays shows a lower bound of 0,
  // though they would have re-based without trouble.
  EXPECT_EQ(ReadFile(copy), ReadFile(source));
  // The object has dropped the name, so this call resets the error but leaves the file for the
  // caller to remove.
  translator.KillTemp();
  EXPECT_TRUE(fs::exists(copy));
  EXPECT_EQ(translator.ErrorCode(), Kind<TypeParam>::kBase);
}

TYPED_TEST(TranslatorTest, ExistingFileAtTheTemporaryNameIsReplaced) {
  const Path source = this->SampleSource(5);
  const fs::path stale = this->dir_.path() / (std::string("run.1.") + Kind<TypeParam>::kSuffix);
  // Any of these filler bytes surviving behind the new copy would break the full comparison below.
  WriteFile(stale, Bytes(100000, std::byte{0x55}));
  Translator translator{TypeParam::Kind()};
  ASSERT_TRUE(translator.Translate(source)) << translator.ErrorDescription();
  EXPECT_EQ(ReadFile(stale), Concat({Encode(Kind<TypeParam>::Sample(0)), kTrailer}));
}

TYPED_TEST(TranslatorTest, UnreadableOrUndecodableSourcesCreateNothing) {
  struct Case {
    const char* what;
    Path filename;
    std::string description_part;
  };
  // Ten zero bytes end before a whole record does, and the message gives the position where the
  // input ran out, byte 10.
  const Path truncated = this->Source("short.dat", Bytes(10, std::byte{0}));
  const Path missing = this->dir_ / "missing.dat";
  // The NUL row starts with the name of a file that exists: a call that takes a C string would
  // stop at the NUL and open that file.
  const Case cases[] = {
      {"empty filename", Path(), "cannot open \"\" for reading"},
      {"missing file", missing, "cannot open " + DisplayPath(missing) + " for reading"},
      {"record cut short", truncated,
       "cannot decode " + DisplayPath(truncated) + " as " +
           LayoutOf<typename TypeParam::Record>().name + ": unexpected end of file at byte 10"},
      {"a directory", this->dir_.path().native(), DisplayPath(this->dir_.path().native())},
      {"a NUL inside the name", truncated + Path(1, PathChar{0}) + VEMRA_PATH(".x"),
       "the file name holds a NUL character"},
  };
  const auto before = this->Listing();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Translator translator{TypeParam::Kind()};
    EXPECT_FALSE(translator.Translate(c.filename));
    EXPECT_EQ(translator.ErrorCode(), Kind<TypeParam>::kBase + 1);
    EXPECT_NE(translator.ErrorDescription().find(c.description_part), std::string::npos)
        << translator.ErrorDescription();
    this->ExpectNoCopy(translator);
    EXPECT_EQ(this->Listing(), before);
    // An empty name has no dot to cut at, so its temporary name is the bare suffix, which would
    // land in the current directory, outside the folder that is listed.
    EXPECT_FALSE(fs::exists(Kind<TypeParam>::kSuffix));  // the bare name in the current directory

    translator.KillTemp();  // clears the failure, deletes nothing
    EXPECT_EQ(translator.ErrorCode(), Kind<TypeParam>::kBase);
    EXPECT_EQ(translator.ErrorDescription(), "");
  }
}

TYPED_TEST(TranslatorTest, SourceThatWouldBeItsOwnCopyIsRefused) {
  const std::string suffix = Kind<TypeParam>::kSuffix;
  const Bytes bytes = Concat({Encode(Kind<TypeParam>::Sample(1)), kTrailer});
  // This name already ends in the suffix, so cutting after the dot and adding the suffix gives it
  // back: done.ctmp becomes done.ctmp.
  std::vector<Path> sources = {this->Source("done." + suffix, bytes)};
  // The same file under the temporary name, through a hard or a symbolic
  // link: under Wine made beforehand from the Unix side (support/link_folder.hpp).
  const LinkCase links[] = {
      {"own-copy-hard", "linked.dat", {}, {"linked.ctmp", "linked.mtmp"}},
      {"own-copy-symbolic", "symlinked.dat", {"symlinked.ctmp", "symlinked.mtmp"}, {}}};
  for (const LinkCase& link_case : links) {
    const fs::path folder = LinkFolder(link_case, this->dir_.path());
    if (folder.empty()) continue;
    const fs::path source = folder / link_case.file;
    WriteFile(source, bytes);
    // These files are not made through Source(), so they are added by hand for the check in
    // TearDown.
    this->sources_.emplace_back(source, bytes);
    sources.push_back(source.native());
  }
  // LinkFolder may give no folder, and the loop then moves on; the count makes that a failure
  // instead of a test that quietly covers less.
  ASSERT_EQ(sources.size(), 3u);

  for (const Path& source : sources) {
    SCOPED_TRACE(DisplayPath(source));
    Translator translator{TypeParam::Kind()};
    EXPECT_FALSE(translator.Translate(source));
    EXPECT_EQ(translator.ErrorCode(), Kind<TypeParam>::kBase + 1);
    EXPECT_NE(translator.ErrorDescription().find("would be the source file itself"),
              std::string::npos)
        << translator.ErrorDescription();
    this->ExpectNoCopy(translator);
    translator.KillTemp();
    // Opening the copy for writing would have emptied the source, and KillTemp would have deleted
    // it; the bytes show that neither happened.
    EXPECT_EQ(ReadFile(source), bytes);
  }
}

// A name without a dot maps to the bare suffix, so a source called ctmp in the current directory
// is its own copy. The current directory is moved into the test folder to make that relative name
// resolve there.
TYPED_TEST(TranslatorTest, BareSuffixInTheCurrentDirectoryIsRefused) {
  const Bytes bytes = Concat({Encode(Kind<TypeParam>::Sample(1)), kTrailer});
  this->Source(Kind<TypeParam>::kSuffix, bytes);
  const fs::path previous = fs::current_path();
  fs::current_path(this->dir_.path());
  Translator translator{TypeParam::Kind()};
  const bool translated =
      translator.Translate(Path(VEMRA_PATH("")) + fs::path(Kind<TypeParam>::kSuffix).native());
  // The current directory belongs to the whole process, so it goes back before the expectations
  // and before the folder is removed.
  fs::current_path(previous);
  EXPECT_FALSE(translated);
  EXPECT_EQ(translator.ErrorCode(), Kind<TypeParam>::kBase + 1);
}

TYPED_TEST(TranslatorTest, KillTempFailureForgetsTheCopy) {
  const Path source = this->SampleSource(1);
  Translator translator{TypeParam::Kind()};
  ASSERT_TRUE(translator.Translate(source));
  // The copy still exists under another name, and a directory has its name:
  // neither is deleted.
  const fs::path moved = this->dir_.path() / "moved";
  fs::rename(translator.TempFile(), moved);
  fs::create_directory(translator.TempFile());
  // The directory at the copy's name makes the deletion fail. The object gives the name up all the
  // same, so a failed KillTemp cannot be repeated through it, and the next Translate is accepted.
  translator.KillTemp();
  EXPECT_EQ(translator.ErrorCode(), Kind<TypeParam>::kBase + 2);
  EXPECT_NE(translator.ErrorDescription().find("cannot delete"), std::string::npos);
  this->ExpectNoCopy(translator);
  EXPECT_TRUE(fs::is_regular_file(moved));
  fs::remove(moved);
  // The next Translate needs this name for a file, so the directory has to go first.
  fs::remove(this->dir_ / (std::string("run.1.") + Kind<TypeParam>::kSuffix));

  EXPECT_TRUE(translator.Translate(source));  // accepted again
}

TYPED_TEST(TranslatorTest, CopyThatIsAlreadyGoneCountsAsDeleted) {
  const Path source = this->SampleSource(1);
  Translator translator{TypeParam::Kind()};
  ASSERT_TRUE(translator.Translate(source));
  fs::remove(translator.TempFile());
  translator.KillTemp();
  EXPECT_EQ(translator.ErrorCode(), Kind<TypeParam>::kBase);
  this->ExpectNoCopy(translator);
}

// The destructor deletes nothing, so a caller that drops the object without KillTemp has to remove
// the file by name.
TYPED_TEST(TranslatorTest, ReleasingTheObjectLeavesTheLiveCopy) {
  const Path source = this->SampleSource(1);
  Path copy;
  {
    Translator translator{TypeParam::Kind()};
    ASSERT_TRUE(translator.Translate(source));
    copy = translator.TempFile();
  }
  EXPECT_TRUE(fs::exists(copy));
}

// The cut is at the last dot of the whole path, not of its last part. Without a dot nothing of the
// path is kept, folder included: C:\data\run1 gives ctmp. With a dot only in a folder's name,
// C:\data.old\run1 gives C:\data.ctmp, one level up. The dot kept is the source's; the suffix has
// none of its own.
TEST(TempName, CutsAtTheLastDotAnywhere) {
  struct Case {
    PathView source;
    PathView expected;
  };
  const Case cases[] = {
      {VEMRA_PATH("C:\\data\\run1.dat"), VEMRA_PATH("C:\\data\\run1.ctmp")},
      {VEMRA_PATH("C:\\data\\run.1.dat"), VEMRA_PATH("C:\\data\\run.1.ctmp")},
      {VEMRA_PATH("C:\\data\\run1."), VEMRA_PATH("C:\\data\\run1.ctmp")},
      {VEMRA_PATH("run1.dat"), VEMRA_PATH("run1.ctmp")},
      {VEMRA_PATH("C:\\data\\run1"), VEMRA_PATH("ctmp")},
      {VEMRA_PATH("C:\\data.old\\run1"), VEMRA_PATH("C:\\data.ctmp")},
      {VEMRA_PATH("/srv/lab/run.dat"), VEMRA_PATH("/srv/lab/run.ctmp")},
      {VEMRA_PATH(""), VEMRA_PATH("ctmp")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TempNameFor(c.source, ExperimentFiles::Kind().suffix), c.expected)
        << DisplayPath(c.source);
  }
  EXPECT_EQ(TempNameFor(VEMRA_PATH("C:\\data\\run1.dat"), EnvironmentFiles::Kind().suffix),
            VEMRA_PATH("C:\\data\\run1.mtmp"));
}

// The rows fit one rule, letter case ignored: the text after the last dot must equal the suffix
// or, when the path has no dot, the part after the last slash or colon must. So m/CTMP matches,
// but in m.old/CTMP the text after the dot is old/CTMP and does not. The 0xd4 row holds 'T' (0x54)
// with its top bit set, which a comparison that masks bits would take for the letter.
TEST(TempName, SourcesSpeltAsTheirCopyAreKnownByName) {
  struct Case {
    PathView source;
    PathView suffix;
    bool temporary;
  };
  const Case cases[] = {
      {VEMRA_PATH("m/run.ctmp"), VEMRA_PATH("ctmp"), true},
      {VEMRA_PATH("m/RUN.CTMP"), VEMRA_PATH("ctmp"), true},
      {VEMRA_PATH("m/Run.Ctmp"), VEMRA_PATH("ctmp"), true},
      {VEMRA_PATH("C:\\data\\run.1.cTmP"), VEMRA_PATH("ctmp"), true},
      {VEMRA_PATH("m/run.mtmp"), VEMRA_PATH("ctmp"), false},  // the other class's copy
      {VEMRA_PATH("m/run.MTMP"), VEMRA_PATH("mtmp"), true},
      {VEMRA_PATH("ctmp"), VEMRA_PATH("ctmp"), true},  // the bare suffix
      {VEMRA_PATH("CTMP"), VEMRA_PATH("ctmp"), true},
      {VEMRA_PATH("m/CTMP"), VEMRA_PATH("ctmp"), true},
      {VEMRA_PATH("C:CTMP"), VEMRA_PATH("ctmp"), true},
      {VEMRA_PATH("m/xctmp"), VEMRA_PATH("ctmp"), false},
      {VEMRA_PATH("m/run.ctmpx"), VEMRA_PATH("ctmp"), false},
      {VEMRA_PATH("m/run.ctm"), VEMRA_PATH("ctmp"), false},
      {VEMRA_PATH("m/run.ctmp."), VEMRA_PATH("ctmp"), false},  // its copy is run.ctmp.ctmp
      {VEMRA_PATH("m/run.dat"), VEMRA_PATH("ctmp"), false},
      // A "." only in a directory's name: the copy is m.CTMP itself.
      {VEMRA_PATH("m.CTMP/run"), VEMRA_PATH("ctmp"), false},
      {VEMRA_PATH("m.old/CTMP"), VEMRA_PATH("ctmp"), false},
      // Letters only: no other character is folded into the suffix's.
      {VEMRA_PATH("m/run.c\xd4mp"), VEMRA_PATH("ctmp"), false},
      {VEMRA_PATH(""), VEMRA_PATH("ctmp"), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HasTemporaryName(c.source, c.suffix), c.temporary) << DisplayPath(c.source);
  }
}

TYPED_TEST(TranslatorTest, SourceSpeltAsACopyIsRefusedBeforeItIsOpened) {
  const std::string suffix = Kind<TypeParam>::kSuffix;
  std::string upper = suffix;
  // ASCII small letters lie 32 above their capitals, so 'c' (99) becomes 'C' (67); the suffixes
  // hold small letters only.
  for (char& c : upper) c = static_cast<char>(c - 32);
  const Bytes bytes = Concat({Encode(Kind<TypeParam>::Sample(1)), kTrailer});
  // One that exists and one that does not: the same refusal, so nothing was
  // opened, looked at or made.
  const Path present = this->Source("RUN." + upper, bytes);
  const Path absent = (this->dir_.path() / ("absent." + upper)).native();
  for (const Path& source : {present, absent}) {
    SCOPED_TRACE(DisplayPath(source));
    const auto before = this->Listing();
    for (const bool check : {false, true}) {
      Translator translator{TypeParam::Kind()};
      EXPECT_FALSE(check ? translator.Check(source) : translator.Translate(source));
      EXPECT_EQ(translator.ErrorCode(), Kind<TypeParam>::kBase + 1);
      EXPECT_NE(translator.ErrorDescription().find("the name of a temporary copy"),
                std::string::npos)
          << translator.ErrorDescription();
      this->ExpectNoCopy(translator);
    }
    EXPECT_EQ(this->Listing(), before);
  }
  EXPECT_EQ(ReadFile(present), bytes);
}

TEST(WorkedExample, TranslationZeroesExactlyTheTwoLowerBounds) {
  TempDir dir;
  const Bytes source =
      Hex({0x02, 0x00, 0x61, 0x62, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F,
           0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
           0x01, 0x00, 0x78, 0x02, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x01, 0x00, 0x01,
           0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x67, 0x01, 0x00});
  WriteFile(dir.path() / "env.dat", source);
  Translator translator(kMdtaKind);
  ASSERT_TRUE(translator.Translate(dir / "env.dat")) << translator.ErrorDescription();
  // The expectation is the source with bytes 20 and 39 set to zero, so any other byte that is
  // changed, added or lost makes the test fail.
  Bytes expected = source;
  expected[20] = std::byte{0};
  expected[39] = std::byte{0};
  EXPECT_EQ(ReadFile(translator.TempFile()), expected);
  EXPECT_EQ(ReadFile(dir.path() / "env.dat"), source);
}

}  // namespace
}  // namespace vemra::test
