/*
 * Drives MediaUsageCollector with two real sources over a temporary folder and a gated test source
 * placed last. The gate lets a test hold the collection open, read the pending answers and then
 * release it. The tests cover pending answers turning into figures, a missing database being left
 * out, consent given and withdrawn between answers, and Stop both giving up after its bound and
 * returning early once the worker ends.
 */
#include "media/media_usage_collector.h"

#include <gtest/gtest.h>

#include "media/fake/gated_media_source.h"
#include "media/media_library_source.h"
#include "media/system_media_source.h"
#include "platform/fake/fake_clock.h"
#include "platform/platform_factory.h"
#include "support/temp_dir.h"

namespace velm {
namespace {

class MediaUsageCollectorTest : public ::testing::Test {
 protected:
  MediaUsageCollectorTest() {
    StatusOr<std::unique_ptr<ScratchDatabase>> db = OpenScratchDatabase(temp_.Child("library.db"));
    EXPECT_TRUE(db.ok());
    // The schema plus one video item played three times gives the library source its video figures
    // of 1 item and 3 plays.
    EXPECT_TRUE((*db)->Execute(testing::ReadFile(VELM_MEDIA_LIBRARY_SCHEMA)).ok());
    EXPECT_TRUE((*db)
                    ->Execute("INSERT INTO media_items (kind, play_count, last_played_at) "
                              "VALUES ('video', 3, 1797000000)")
                    .ok());
    // Videos is never created, so the folder source walks only Music and reports one folder.
    testing::WriteFile(temp_.Child("Music/a.mp3"), "123");
  }

  // The two real sources and the gated one, last.
  std::unique_ptr<MediaUsageCollector> MakeCollector(bool without_consent,
                                                     std::function<bool()> consent,
                                                     const std::string& database = "library.db") {
    std::vector<std::unique_ptr<MediaSource>> sources;
    // A fixed current time makes the 30-day figures independent of the real clock.
    sources.push_back(std::make_unique<MediaLibrarySource>(temp_.Child(database), reader_.get(),
                                                           [] { return int64_t{1797163200}; }));
    sources.push_back(std::make_unique<SystemMediaSource>(
        std::vector<std::string>{temp_.Child("Music"), temp_.Child("Videos")}, &clock_));
    // Because the gated source is last, both real sources have already reported by the time it is
    // entered.
    sources.push_back(std::make_unique<GatedMediaSource>(gate_));
    return std::make_unique<MediaUsageCollector>(std::move(sources), without_consent,
                                                 std::move(consent), &clock_);
  }

  testing::ScopedTempDir temp_;
  std::unique_ptr<DatabaseReader> reader_ = CreateDatabaseReader();
  FakeClock clock_;
  std::shared_ptr<GatedMediaSource::Gate> gate_ = std::make_shared<GatedMediaSource::Gate>();
};

TEST_F(MediaUsageCollectorTest, PendingWhileCollectingThenTheFigures) {
  std::unique_ptr<MediaUsageCollector> collector = MakeCollector(true, nullptr);
  collector->StartIfAllowed();
  // The worker is now held inside the gated source; the test stops here if it never gets that far.
  ASSERT_TRUE(gate_->WaitEntered());
  // The sources before the gate are done and answer; the list waits for all of them.
  EXPECT_EQ(collector->SourceListJSON(), "{\"state\":\"pending\"}");
  EXPECT_EQ(collector->SourceJSON("gated"),
            "{\"name\":\"gated\",\"kind\":\"test\",\"state\":\"pending\"}");
  EXPECT_EQ(collector->SourceJSON("mediaLibrary"),
            "{\"name\":\"mediaLibrary\",\"kind\":\"database\",\"state\":\"ready\","
            "\"audio\":{\"items\":0,\"plays\":0,\"playedLast30Days\":0},"
            "\"video\":{\"items\":1,\"plays\":3,\"playedLast30Days\":1},"
            "\"picture\":{\"items\":0,\"plays\":0,\"playedLast30Days\":0},"
            "\"itemsPlayedLast30Days\":1,\"newestActivity\":\"2026-12-11\"}");

  gate_->Open();
  // The worker ends once the gate opens, so Stop joins it instead of timing out.
  collector->Stop(std::chrono::hours(1));  // returns once the worker has finished
  EXPECT_EQ(collector->SourceListJSON(),
            "[{\"name\":\"mediaLibrary\",\"kind\":\"database\",\"state\":\"ready\"},"
            "{\"name\":\"systemMedia\",\"kind\":\"folders\",\"state\":\"ready\"},"
            "{\"name\":\"gated\",\"kind\":\"test\",\"state\":\"ready\"}]");
  EXPECT_EQ(collector->SourceJSON("systemMedia"),
            "{\"name\":\"systemMedia\",\"kind\":\"folders\",\"state\":\"ready\","
            "\"audio\":{\"files\":1,\"bytes\":3},\"video\":{\"files\":0,\"bytes\":0},"
            "\"picture\":{\"files\":0,\"bytes\":0},\"folders\":1,\"unreadableEntries\":0}");
  EXPECT_EQ(collector->SourceJSON("gated"),
            "{\"name\":\"gated\",\"kind\":\"test\",\"state\":\"ready\",\"figure\":1}");
  // Each name differs from a real one by case, a trailing space or wholly, and the lookup is
  // exact.
  for (const char* unknown : {"", "MediaLibrary", "mediaLibrary ", "nothing"})
    EXPECT_EQ(collector->SourceJSON(unknown), std::nullopt) << unknown;
}

TEST_F(MediaUsageCollectorTest, ASourceNotOnTheMachineIsLeftOut) {
  // With no database file the library source reports absent, so it is missing from the list and
  // from SourceJSON.
  std::unique_ptr<MediaUsageCollector> collector = MakeCollector(true, nullptr, "missing.db");
  collector->StartIfAllowed();
  ASSERT_TRUE(gate_->WaitEntered());
  gate_->Open();
  collector->Stop(std::chrono::hours(1));
  EXPECT_EQ(collector->SourceListJSON(),
            "[{\"name\":\"systemMedia\",\"kind\":\"folders\",\"state\":\"ready\"},"
            "{\"name\":\"gated\",\"kind\":\"test\",\"state\":\"ready\"}]");
  EXPECT_EQ(collector->SourceJSON("mediaLibrary"), std::nullopt);
}

TEST_F(MediaUsageCollectorTest, NothingWithoutConsent) {
  bool consent = false;
  // The lambda reads the local flag by reference, so each answer sees the latest value.
  std::unique_ptr<MediaUsageCollector> collector =
      MakeCollector(false, [&consent] { return consent; });
  collector->StartIfAllowed();
  // StartIfAllowed did not start the worker, and the gate check below confirms that.
  EXPECT_EQ(collector->SourceListJSON(), "[]");
  EXPECT_EQ(collector->SourceJSON("mediaLibrary"), std::nullopt);
  {
    std::lock_guard<std::mutex> lock(gate_->mutex);
    EXPECT_FALSE(gate_->entered) << "collection ran without consent";
  }

  // The user agrees later: the next question starts the collection.
  consent = true;
  // This first answer after consent starts the worker, which has not finished yet.
  EXPECT_EQ(collector->SourceListJSON(), "{\"state\":\"pending\"}");
  ASSERT_TRUE(gate_->WaitEntered());
  gate_->Open();
  collector->Stop(std::chrono::hours(1));
  EXPECT_NE(collector->SourceListJSON(), "[]");

  // And withdraws it: nothing is answered any more.
  consent = false;
  // The collected reports are still held, but the consent check runs before any of them is read.
  EXPECT_EQ(collector->SourceListJSON(), "[]");
  EXPECT_EQ(collector->SourceJSON("systemMedia"), std::nullopt);
}

TEST_F(MediaUsageCollectorTest, StopWaitsOnlyItsBound) {
  // A source that ignores the stop request: Stop gives up after its wait and the worker ends
  // on its own later, with what it uses still alive.
  gate_->honour_stop = false;
  std::unique_ptr<MediaUsageCollector> collector = MakeCollector(true, nullptr);
  collector->StartIfAllowed();
  ASSERT_TRUE(gate_->WaitEntered());
  // A zero wait means no waiting, so the worker is detached. The reset's destructor Stop then
  // returns at once, and opening the gate lets the detached worker end on its own.
  collector->Stop(std::chrono::milliseconds(0));
  collector.reset();
  gate_->Open();

  // A source that honours it: the worker ends and Stop returns before its wait runs out (the
  // fake clock never moves).
  gate_ = std::make_shared<GatedMediaSource::Gate>();
  collector = MakeCollector(true, nullptr);
  collector->StartIfAllowed();
  ASSERT_TRUE(gate_->WaitEntered());
  // The fake clock never reaches the deadline, so this returns only because the gated source sees
  // the stop flag and ends.
  collector->Stop(std::chrono::milliseconds(300));
  EXPECT_EQ(collector->SourceJSON("gated"),
            "{\"name\":\"gated\",\"kind\":\"test\",\"state\":\"partial\",\"figure\":1}");
}

}  // namespace
}  // namespace velm
