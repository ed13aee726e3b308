/*
 * Drives RebaseArrays over records whose arrays have been given chosen dimensions, and checks that
 * the first lower bound becomes 0 or that the walk stops with the expected exception. Translator
 * is then run on the same cases, so the file copy is held against the in-memory result. The shared
 * case table supplies the dimensions, the outcome and sometimes the message. A failed re-base
 * leaves the record partly changed, and the tests pin down which arrays were reached.
 */
#include "translator/rebase.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "support/fixtures.hpp"
#include "support/rebase_cases.hpp"
#include "support/typed_rebase.hpp"
#include "translator/checked_int16.hpp"
#include "translator/translator.hpp"

namespace vemra::test {
namespace {

namespace fs = std::filesystem;

TEST(Rebase, EachCaseAtEveryPositionRebasesOrStopsThere) {
  for (const RebaseCase& c : kRebaseCases) {
    for (std::size_t position : {0u, 1u, 6u, 13u}) {
      SCOPED_TRACE(std::string(c.what) + " at position " + std::to_string(position));
      ExpConfig record = SampleExperiment(7);
      Shape(record, position, c.dims);
      const ExpConfig before = record;

      std::optional<std::string> failure;
      try {
        RebaseArrays(kExpConfigLayout, &record);
        // Reached only when nothing was thrown, so a case that should fail but returns is reported
        // here.
        EXPECT_EQ(c.expect, Expect::kRebased);
      } catch (const OverflowError& error) {
        EXPECT_EQ(c.expect, Expect::kOverflow);
        failure = error.what();
      } catch (const SubscriptRangeError& error) {
        EXPECT_EQ(c.expect, Expect::kSubscript);
        failure = error.what();
      }
      if (failure && c.message && position == 0) {
        EXPECT_EQ(*failure, c.message);
      }

      // Arrays before the case are re-based, the case's array and those after
      // it are untouched on failure; elements never change.
      ExpConfig other = record;
      // The dims are reached through pointers, so the edits to want below land in expected and the
      // last comparison covers the whole record.
      ExpConfig expected = before;
      auto got = ArrayDims(other);
      auto want = ArrayDims(expected);
      for (std::size_t i = 0; i < got.size(); ++i) {
        // A failure at position 6 leaves arrays 0 to 5 re-based and 6 to 13 as they were.
        const bool rebased = !failure || i < position;
        // Arrays without dimensions have no front() to write to.
        if (rebased && !want[i]->empty()) want[i]->front().lower = 0;
        EXPECT_EQ(*got[i], *want[i]) << "array " << i;
      }
      EXPECT_EQ(other, expected);
    }
  }
}

// Translate re-bases the file as it streams it, not the decoded record: its
// copy must hold what the in-memory re-base makes of each case, or fail alike.
TEST(Rebase, TranslatedCopyHoldsTheSameRebase) {
  TempDir dir;
  const Bytes trailer = Hex({0xAB, 0xCD});
  for (const RebaseCase& c : kRebaseCases) {
    for (std::size_t position : {0u, 6u, 13u}) {
      SCOPED_TRACE(std::string(c.what) + " at position " + std::to_string(position));
      ExpConfig record = SampleExperiment(7);
      Shape(record, position, c.dims);
      const fs::path source = dir.path() / "run.dat";
      WriteFile(source, Concat({Encode(record), trailer}));
      Translator translator(kCdtaKind);
      const bool translated = translator.Translate(source.native());
      if (c.expect != Expect::kRebased) {
        EXPECT_FALSE(translated);
        EXPECT_EQ(translator.Error(), Outcome::kZeroIndexesError);
        continue;
      }
      ASSERT_TRUE(translated) << translator.ErrorDescription();
      // The source was encoded before this re-base, so the two results are reached separately; the
      // trailer must come through unchanged.
      RebaseArrays(kExpConfigLayout, &record);
      EXPECT_EQ(ReadFile(translator.TempFile()), Concat({Encode(record), trailer}));
      translator.KillTemp();
    }
  }
}

TEST(Rebase, SecondRunChangesNothing) {
  ExpConfig record = SampleExperiment(-12);
  RebaseArrays(kExpConfigLayout, &record);
  const ExpConfig once = record;
  RebaseArrays(kExpConfigLayout, &record);
  EXPECT_EQ(record, once);
}

TEST(Rebase, EnvironmentArraysAndUpperBoundField) {
  MdtaHeader record = SampleEnvironment(4);
  record.EnvironmentLabels.Units = UnitArray(-3, 6);
  record.EnvironmentLabels.UpperBound = 99;  // disagrees with the arrays and stays so
  MdtaHeader expected = record;
  expected.EnvironmentLabels.Label.dims = {{3, 0}};
  expected.EnvironmentLabels.Units.dims = {{6, 0}};
  RebaseArrays(kMdtaHeaderLayout, &record);
  EXPECT_EQ(record, expected);

  // Label comes first and keeps its new bound when the empty Units array throws: nothing is rolled
  // back.
  MdtaHeader missing_units = SampleEnvironment(4);
  missing_units.EnvironmentLabels.Units = {};
  EXPECT_THROW(RebaseArrays(kMdtaHeaderLayout, &missing_units), SubscriptRangeError);
  EXPECT_EQ(missing_units.EnvironmentLabels.Label.dims, (std::vector<Dimension>{{3, 0}}));
}

}  // namespace
}  // namespace vemra::test
