#include "app/space_plan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velm {
namespace {

using ::testing::ElementsAre;

constexpr int64_t kMb = 1000000;
const Volume kHome{1, "/home"};
const Volume kTmp{2, "/tmp"};
const Volume kCache{3, "/var/cache"};

SpaceFile File(int64_t size, int64_t temp = 0, std::optional<int64_t> present = std::nullopt) {
  SpaceFile file;
  file.name = "f";
  file.selected = true;
  file.size = static_cast<int32_t>(size);
  file.temp_size = temp;
  file.target_folder_size = size;  // installs into the target folder, counted there
  file.local_length = present;
  return file;
}

// Where nothing is written but the download: every other need on /tmp.
SpaceVolumes Volumes(std::optional<Volume> cache) {
  SpaceVolumes volumes;
  volumes.temp = kTmp;
  volumes.program_files = kTmp;
  volumes.windows = kTmp;
  volumes.download = kHome;
  volumes.cache = cache;
  return volumes;
}

uint64_t NeedOn(const SpacePlan& plan, const Volume& volume) {
  for (const DriveNeed& drive : plan.drives) {
    if (drive.volume == volume)
      return drive.need;
  }
  return 0;
}

TEST(SpacePlanTest, NeedsPerFileSystem) {
  SpaceFile no_sizes = File(50 * kMb);
  no_sizes.target_folder_size = 0;
  SpaceFile unselected = File(900 * kMb, 900 * kMb);
  unselected.selected = false;
  struct Case {
    const char* name;
    std::vector<SpaceFile> files;
    std::optional<Volume> cache;
    bool target_on_tmp;
    uint64_t home;
    uint64_t tmp;
    uint64_t cache_need;
  };
  const Case cases[] = {
      // The transfer shares the download's file system: 2.2 × 100 MB there.
      {"100 MB, cache shared", {File(100 * kMb)}, kHome, false, 220 * kMb, 0, 0},
      // Elsewhere: the download on its own, the largest part on the cache's file system.
      {"100 MB, cache apart", {File(100 * kMb)}, kCache, false, 100 * kMb, 0, 100 * kMb},
      // Unknown cache: as if shared.
      {"100 MB, cache unknown", {File(100 * kMb)}, std::nullopt, false, 220 * kMb, 0, 0},
      // The largest temp size, not the sum.
      {"temp max",
       {File(10 * kMb, 30 * kMb), File(10 * kMb, 20 * kMb)},
       kCache,
       false,
       20 * kMb,
       30 * kMb,
       10 * kMb},
      // No target, program-files or Windows size: the download size goes to the target.
      {"size to target", {no_sizes}, kCache, true, 50 * kMb, 50 * kMb, 50 * kMb},
      // Two files half present: the download drive needs only the rest.
      {"halves present",
       {File(100 * kMb, 0, 50 * kMb), File(60 * kMb, 0, 30 * kMb)},
       kCache,
       false,
       80 * kMb,
       0,
       50 * kMb},
      // A local file larger than the configuration says counts for nothing.
      {"too large present", {File(10 * kMb, 0, 11 * kMb)}, kCache, false, 10 * kMb, 0, 10 * kMb},
      {"unselected", {unselected}, kCache, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpaceVolumes volumes = Volumes(c.cache);
    if (c.target_on_tmp)
      volumes.target = kTmp;
    const SpacePlan plan = PlanSpace(c.files, volumes);
    EXPECT_EQ(NeedOn(plan, kHome), c.home);
    EXPECT_EQ(NeedOn(plan, kTmp), c.tmp);
    EXPECT_EQ(NeedOn(plan, kCache), c.cache_need);
  }
}

TEST(SpacePlanTest, PeakCountsEarlierPartsAndPresentFilesJoinTheRun) {
  // Parts of 100 and 50 MB: 2.2 × 100 = 220, then 100 + 2.2 × 50 = 210.
  const SpacePlan plan = PlanSpace({File(150 * kMb, 0, 50 * kMb), File(50 * kMb)}, Volumes(kHome));
  EXPECT_EQ(plan.peak_need, 220 * kMb);
  EXPECT_EQ(plan.largest_part, 100 * kMb);
  EXPECT_EQ(plan.download_total, 150 * kMb);
  EXPECT_THAT(plan.present, ElementsAre(0u));
}

TEST(SpacePlanTest, FirstShortageAndUnknownFreeSpaceCountsAsNone) {
  const std::vector<DriveNeed> drives = {{kTmp, 10 * kMb}, {kHome, 220 * kMb}};
  EXPECT_EQ(FindShortage(drives, {{kTmp.device, 10 * kMb}, {kHome.device, 220 * kMb}}),
            std::nullopt);
  EXPECT_EQ(FindShortage(drives, {{kTmp.device, 10 * kMb}, {kHome.device, 100 * kMb + 1}}),
            (DriveShortage{kHome, 220 * kMb, 100 * kMb + 1, 119}));
  EXPECT_EQ(FindShortage(drives, {{kHome.device, 500 * kMb}}),
            (DriveShortage{kTmp, 10 * kMb, 0, 10}));
}

TEST(SpacePlanTest, SelectionRule) {
  FileEntry plain;
  FileEntry immediate;
  immediate.immediate = true;
  FileEntry eula;
  eula.eula = true;
  eula.immediate = true;
  FileEntry offer;
  offer.offerName = "Offer";
  FileEntry component;
  component.audioMixer = true;
  std::array<uint32_t, 9> none{};
  std::array<uint32_t, 9> all;
  all.fill(1);
  EXPECT_FALSE(IsSelectedForRun(plain, 1, all));
  EXPECT_TRUE(IsSelectedForRun(immediate, 1, none));
  EXPECT_FALSE(IsSelectedForRun(eula, 3, all));
  EXPECT_TRUE(IsSelectedForRun(plain, 2, none));
  EXPECT_FALSE(IsSelectedForRun(offer, 2, none));
  EXPECT_TRUE(IsSelectedForRun(offer, 2, all));
  EXPECT_TRUE(IsSelectedForRun(offer, 3, none));
  EXPECT_FALSE(IsSelectedForRun(component, 2, none));
  EXPECT_TRUE(IsSelectedForRun(component, 2, all));
}

}  // namespace
}  // namespace velm
