/*
 * Tests the run-file-list rules. Small helpers build plain files, includes, offers and eula files,
 * and Walker drives WalkConfigurationFiles over a map of configurations the way the acceptance
 * walks them. The tests then compare the merged run list and the tracked skip actions with the
 * expected names. The remaining tests call CarryOverSettings, AddSizeTotals, NewerInstallerEntry,
 * NewerInstallerCommandLine, CountInstallableFiles and DescribeRunFileList directly on hand-built
 * inputs.
 */
#include "app/run_file_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "app/flow_constants.h"

namespace velm {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

FileEntry File(const std::string& name) {
  FileEntry f;
  f.name = name;
  return f;
}
// The file's name is the GM id the walk reports for the include, so Walker's map is keyed by the
// same string and the tracked actions end with it (for example "InfiniteRecursionGmMAIN").
FileEntry Include(const std::string& gm) {
  FileEntry f = File(gm);
  f.isInclude = true;
  return f;
}
// A non-empty offerName is what makes the file an offer; the empty default token suits the Walker
// tests, which pass no offer_declined callback.
FileEntry Offer(const std::string& name, const std::string& token = "") {
  FileEntry f = File(name);
  f.offerName = "Offer " + name;
  f.offerAnswerToken = token;
  return f;
}
FileEntry Eula(const std::string& name) {
  FileEntry f = File(name);
  f.eula = true;
  return f;
}

// Joining name and owner as "name@owner" lets one ElementsAre check both the merge order and each
// file's owning GM id.
std::vector<std::string> Names(const std::vector<FileEntry>& list) {
  std::vector<std::string> names;
  for (const FileEntry& f : list)
    names.push_back(f.name + "@" + f.owningGmId);
  return names;
}

// Walks configurations as the acceptance does: a stack of open GM ids, each include walked to
// its end before its parent goes on.
struct Walker {
  std::map<std::string, std::vector<FileEntry>> configurations;
  std::vector<std::string> tracked;
  std::vector<FileEntry> run_list;

  // The open list is rebuilt on every pass from all GM ids on the stack, so an include of the
  // current configuration or of any ancestor counts as recursion. The top entry is walked from its
  // resume index; an include found there pushes the included configuration at index 0, which is
  // walked to its end before the parent goes on. A GM id missing from the map is walked as an
  // empty list.
  void Run(const std::string& gm) {
    std::vector<std::pair<std::string, size_t>> stack{{gm, 0}};
    while (!stack.empty()) {
      std::vector<std::string> open;
      for (const auto& [g, index] : stack)
        open.push_back(g);
      auto& [current, resume] = stack.back();
      const FileWalk walk = WalkConfigurationFiles(configurations[current], resume, current, open,
                                                   nullptr, &run_list);
      tracked.insert(tracked.end(), walk.skipped.begin(), walk.skipped.end());
      if (walk.include_index) {
        // The resume index is stored before push_back, because push_back can reallocate the stack
        // and leave the `current` and `resume` references dangling.
        resume = *walk.include_index + 1;
        stack.push_back({walk.include_gm_id, 0});
        continue;
      }
      stack.pop_back();
    }
  }
};

// Trace: main adds a.exe; "MAIN" matches the open "main" ignoring case and is skipped; "part"
// stops the walk. In part, p.exe joins, then "main" and "part" are both open and are skipped. Part
// is popped, and main resumes at index 3 with z.msi.
TEST(RunFileListTest, IncludesMergeInOrderWithOwnersAndLoopsAreSkipped) {
  Walker w;
  w.configurations["main"] = {File("a.exe"), Include("MAIN"), Include("part"), File("z.msi")};
  w.configurations["part"] = {File("p.exe"), Include("main"), Include("part")};
  w.Run("main");
  EXPECT_THAT(Names(w.run_list), ElementsAre("a.exe@main", "p.exe@part", "z.msi@main"));
  EXPECT_THAT(w.tracked, ElementsAre("InfiniteRecursionGmMAIN", "InfiniteRecursionGmmain",
                                     "InfiniteRecursionGmpart"));
}

// eula.txt joins; in "one", first.exe is the first offer and joins, while eula2.txt is a second
// eula and stays out; in "two", second.exe is a second offer and stays out, and plain.exe joins.
TEST(RunFileListTest, OnlyTheFirstOfferAndTheFirstEulaJoin) {
  Walker w;
  w.configurations["main"] = {Eula("eula.txt"), Include("one"), Include("two")};
  w.configurations["one"] = {Offer("first.exe"), Eula("eula2.txt")};
  w.configurations["two"] = {Offer("second.exe"), File("plain.exe")};
  w.Run("main");
  EXPECT_THAT(Names(w.run_list), ElementsAre("eula.txt@main", "first.exe@one", "plain.exe@two"));
  EXPECT_TRUE(NeedsPageAnswer(w.run_list));
}

// The callback records every token it is asked about: tok1 is declined, skip.exe has download off,
// and kept.exe is the only offer left to join. Both tokens show up in `asked`.
TEST(RunFileListTest, DeclinedOffersAndFilesNotToDownloadStayOut) {
  FileEntry skipped = File("skip.exe");
  skipped.download = false;
  const std::vector<FileEntry> files = {Offer("declined.exe", "tok1"), skipped,
                                        Offer("kept.exe", "tok2")};
  std::vector<FileEntry> run_list;
  std::vector<std::string> asked;
  WalkConfigurationFiles(
      files, 0, "gm", {"gm"},
      [&](const std::string& token) {
        asked.push_back(token);
        return token == "tok1";
      },
      &run_list);
  EXPECT_THAT(Names(run_list), ElementsAre("kept.exe@gm"));
  EXPECT_THAT(asked, ElementsAre("tok1", "tok2"));
  EXPECT_FALSE(NeedsPageAnswer(run_list));
}

// Each gN holds one file and an include of gN+1, and no configuration for the last named id is
// built. With a bound of 2, the walk adds f0, f1 and f2, and g2's include of g3 is skipped as too
// deep, leaving bound + 1 files.
TEST(RunFileListTest, IncludesNestDeeperThanTheBoundAreSkipped) {
  Walker w;
  // A chain of distinct GM ids, one level more than allowed.
  for (size_t i = 0; i <= kMaxIncludeDepth + 1; ++i) {
    const std::string gm = "g" + std::to_string(i);
    w.configurations[gm] = {File("f" + std::to_string(i)), Include("g" + std::to_string(i + 1))};
  }
  w.Run("g0");
  EXPECT_EQ(w.run_list.size(), kMaxIncludeDepth + 1);
  const std::string deepest = "g" + std::to_string(kMaxIncludeDepth + 1);
  EXPECT_THAT(w.tracked, ElementsAre("IncludeTooDeepGm" + deepest));
}

TEST(RunFileListTest, IncludedSettingsOnlyAddWhatTheRunLacks) {
  ConfigurationEnvironment environment;
  CMultiPartConfiguration own(environment);
  own.productName = "Product";
  own.setupSubfolder = "Own";
  own.silence = 5;
  CMultiPartConfiguration included(environment);
  included.productName = "Other";
  included.setupSubfolder = "Theirs";
  included.extractSubfolder = "Extract";
  included.createLauncherIcon = true;
  included.totalDownloadSize = 7;
  CMultiPartConfiguration run(environment);
  run.files.push_back(File("old"));
  run.totalDownloadSize = 3;
  // The own configuration resets the run first: the old file is dropped and the earlier total of 3
  // is cleared, which is why 7 is expected after AddSizeTotals.
  CarryOverSettings(own, true, &run);
  EXPECT_THAT(run.files, IsEmpty());
  // The included configuration only fills extractSubfolder, which the run lacks; productName and
  // setupSubfolder keep the own values, and createLauncherIcon becomes true by logical or.
  CarryOverSettings(included, false, &run);
  AddSizeTotals(included, &run);
  EXPECT_EQ(run.productName, "Product");
  EXPECT_EQ(run.setupSubfolder, "Own");
  EXPECT_EQ(run.extractSubfolder, "Extract");
  EXPECT_TRUE(run.createLauncherIcon);
  EXPECT_EQ(run.silence, 5);
  EXPECT_EQ(run.totalDownloadSize, 7);
}

TEST(RunFileListTest, NewerInstallerEntryAndCommandLine) {
  const FileEntry entry = NewerInstallerEntry("VelmInstaller", "gm");
  EXPECT_TRUE(entry.execute);
  EXPECT_FALSE(entry.executeSteps);
  EXPECT_FALSE(entry.isInclude);
  EXPECT_EQ(entry.successCodes, "-1");
  // A run GM id, when given, wins over the current one; without it, the current GM id is used.
  EXPECT_EQ(NewerInstallerCommandLine(std::string("run"), "included"), "-RESTART -GMID=run");
  EXPECT_EQ(NewerInstallerCommandLine(std::nullopt, "current"), "-RESTART -GMID=current");

  std::vector<FileEntry> list(11, File("x"));
  for (FileEntry& f : list)
    f.execute = true;
  EXPECT_EQ(CountInstallableFiles(list), 11);
  // An entry with no owner and no size is described with an empty owner and size 0, and the
  // offer's name is appended.
  EXPECT_THAT(DescribeRunFileList({Offer("o.exe")}),
              ElementsAre("Run file 0: \"o.exe\" owner \"\" size 0 offer \"Offer o.exe\""));
}

}  // namespace
}  // namespace velm
