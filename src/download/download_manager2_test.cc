#include "download/download_manager2.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>

#include "download/download_test_fixture.h"
#include "platform/message_loop.h"
#include "platform/window_messages.h"
#include "support/nginx_server.h"

namespace velm {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::FaultRule;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::ReadFile;
using testing::WriteFile;

class DownloadManager2Test : public DownloadFixture {};

// A clock that moves 200 ms each time it is read: progress is due every third piece.
class SteppingClock : public Clock {
 public:
  std::chrono::milliseconds Now() const override { return std::chrono::milliseconds(now_ += 200); }
  void WaitUntil(std::condition_variable& cv,
                 std::unique_lock<std::mutex>& lock,
                 std::chrono::milliseconds) const override {
    cv.wait_for(lock, std::chrono::milliseconds(10));
  }

 private:
  mutable std::atomic<int64_t> now_{0};
};

// The real server of production: the whole file, the messages in order (the file reported
// complete by a sent message before the job is posted finished), and the tracked actions only
// for files above 1000000 bytes.
TEST_F(DownloadManager2Test, TransfersFromNginxWithActionsOnlyForLargeFiles) {
  testing::NginxServer nginx;
  for (int32_t size : {1000000, 1000001}) {
    SCOPED_TRACE(size);
    const std::string content = TestContent(static_cast<size_t>(size));
    nginx.WriteFile("/files/data.bin", content);
    ResetRecords();
    DownloadRequest request = Request("/unused", size);
    request.url = nginx.Url("/files/data.bin");
    request.exact_size = true;
    ASSERT_EQ(Run(request), 1);

    EXPECT_EQ(ReadFile(Local()), content);
    if (size > 1000000) {
      EXPECT_THAT(Events(), ElementsAre("WM_DL_DATA_STARTED 0 0", "WM_DL_PROGRESS 0 1000001",
                                        "WM_DL_FILE_COMPLETE 0 0 (sent)", "WM_DL_FINISHED 0 0"));
      EXPECT_THAT(Actions(),
                  ElementsAre("StartFileDownload", "FileFinished20Percent", "FileFinished50Percent",
                              "FileFinished80Percent", "FileDownloadFinished"));
    } else {
      EXPECT_THAT(Events(), ElementsAre("WM_DL_DATA_STARTED 0 0", "WM_DL_FILE_COMPLETE 0 0 (sent)",
                                        "WM_DL_FINISHED 0 0"));
      EXPECT_THAT(Actions(), IsEmpty());
    }
    std::remove(Local().c_str());
  }
}

TEST_F(DownloadManager2Test, ProgressCarriesSpeedAndPositionAtMostEveryHalfSecond) {
  SteppingClock clock;
  manager_ = std::make_unique<CDownloadManager2>(Environment(&clock));
  server_.SetFile("/f.bin", TestContent(7 * 32768));
  ASSERT_EQ(Run(Request("/f.bin", 7 * 32768)), 1);

  std::vector<std::string> progress;
  for (const std::string& e : Events()) {
    if (e.rfind("WM_DL_PROGRESS", 0) == 0)
      progress.push_back(e);
  }
  // Three pieces in 600 ms each time, then the final report.
  EXPECT_THAT(progress, ElementsAre("WM_DL_PROGRESS 163840 98304", "WM_DL_PROGRESS 163840 196608"));
}

// A partial file resumes only on a 206 whose range starts where the file ends; any other success
// answer deletes it and starts again from 0 ("FileResumeError" only above 1000000 bytes).
TEST_F(DownloadManager2Test, ResumeOnlyOnAMatchingRange) {
  const struct {
    const char* name;
    int32_t size;
    FaultRule rule;
    bool resumed;
  } kCases[] = {
      {"206 with its range", 1200000, {}, true},
      {"200 instead of 206", 1200000, {.ignore_range = true}, false},
      {"206 without Content-Range", 1200000, {.omit_content_range = true}, false},
      {"206 with another range",
       1200000,
       {.headers = {{"Content-Range", "bytes 0-799999/1200000"}}},
       false},
      {"small file, 200 instead of 206", 5000, {.ignore_range = true}, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string content = TestContent(static_cast<size_t>(c.size));
    const size_t partial = static_cast<size_t>(c.size) / 3;
    server_.SetFile("/f.bin", content);
    server_.SetRule("/f.bin", c.rule);
    server_.ClearRequests();
    ResetRecords();
    WriteFile(Local(), content.substr(0, partial));

    ASSERT_EQ(Run(Request("/f.bin", c.size, /*resume=*/true)), 1);
    EXPECT_EQ(ReadFile(Local()), content);
    const std::string range = "bytes=" + std::to_string(partial) + "-";
    if (c.resumed) {
      EXPECT_THAT(Ranges("/f.bin"), ElementsAre(range));
      EXPECT_THAT(Actions(), Contains("ResumeFileDownload"));
    } else {
      EXPECT_THAT(Ranges("/f.bin"), ElementsAre(range, ""));
      EXPECT_EQ(CountAction("FileResumeError"), c.size > 1000000 ? 1u : 0u);
    }
  }
}

// Server errors fail the attempt; after five attempts the last one names the error. A partial
// file stays for a later resume.
TEST_F(DownloadManager2Test, ServerErrorsGiveUpAfterFiveAttemptsKeepingThePartialFile) {
  const struct {
    int status;
    const char* action;
    intptr_t reason;
  } kCases[] = {
      {404, "FileNotFound", 2},
      {503, "FileServiceUnavailable", 162},
      {500, "FileServerOtherError", 162},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.status);
    server_.SetRule("/f.bin", {.status = c.status});
    ResetRecords();
    WriteFile(Local(), "partial");
    const size_t sleeps_before = sleeper_.sleeps().size();

    EXPECT_EQ(Run(Request("/f.bin", 2000000, /*resume=*/true)), 0);
    EXPECT_EQ(CountAction(c.action), 5u);
    EXPECT_EQ(CountAction("FileDownloadRetry"), 4u);
    EXPECT_EQ(LastAction(), "FileDownloadFailed");
    EXPECT_EQ(sleeper_.sleeps().size() - sleeps_before, 4u);
    ASSERT_FALSE(sleeper_.sleeps().empty());
    EXPECT_EQ(sleeper_.sleeps().back(), std::chrono::milliseconds(7000));
    const std::vector<std::string> expected = {"WM_DL_RETRYING 0 0",
                                               "WM_DL_RETRYING 0 0",
                                               "WM_DL_RETRYING 0 0",
                                               "WM_DL_RETRYING 0 0",
                                               "WM_SHOW_ERROR_TEXT 0 " + std::to_string(c.reason),
                                               "WM_SHOW_ERROR_TEXT 0 0"};
    EXPECT_EQ(Events(), expected);
    EXPECT_EQ(ReadFile(Local()), "partial");
  }
}

// Cut connections: a transfer that gets further each time never gives up; one that never gets
// a byte, or only gets again what it had (a small file starts from 0 after a pause), does.
TEST_F(DownloadManager2Test, CutConnectionsRetryWhileTheFileGrows) {
  const std::string content = TestContent(2000000);
  server_.SetFile("/f.bin", content);
  server_.SetRule("/f.bin", {.cut_after = 300000});
  ASSERT_EQ(Run(Request("/f.bin", 2000000, /*resume=*/true)), 1);
  EXPECT_EQ(ReadFile(Local()), content);
  EXPECT_EQ(CountEvents("WM_DL_RETRYING"), 6u);
  EXPECT_EQ(CountEvents("WM_DL_DATA_STARTED"), 7u);
  EXPECT_EQ(CountAction("FileProblemWithConnection"), 6u);
  EXPECT_EQ(CountAction("ResumeFileDownload"), 6u);

  const struct {
    const char* name;
    int32_t size;
    long long cut_after;
    size_t attempts;
  } kCases[] = {
      {"no data at all", 2000000, 0, 5},
      {"small file cut at the same place", 5000, 2000, 21},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    server_.SetFile("/g.bin", TestContent(static_cast<size_t>(c.size)));
    server_.SetRule("/g.bin", {.cut_after = c.cut_after});
    server_.ClearRequests();
    ResetRecords();
    std::remove(Local().c_str());
    EXPECT_EQ(Run(Request("/g.bin", c.size, /*resume=*/true)), 0);
    EXPECT_EQ(Ranges("/g.bin").size(), c.attempts);
    EXPECT_EQ(CountEvents("WM_DL_RETRYING"), c.attempts - 1);
    EXPECT_EQ(LastEvent(), "WM_SHOW_ERROR_TEXT 0 0");
  }
}

// The bytes still to come must be below the free space: checked with the request's size before
// anything is written, and with the server's figure once the answer is in.
TEST_F(DownloadManager2Test, ExactlyEnoughFreeSpaceIsNotEnough) {
  server_.SetFile("/f.bin", TestContent(5000));
  const struct {
    const char* name;
    int32_t size;
    uint64_t free;
    bool enough;
  } kCases[] = {
      {"request's size, exactly enough", 5000, 5000, false},
      {"request's size, one byte more", 5000, 5001, true},
      {"server's figure, exactly enough", 0, 5000, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    system_.free_bytes[dir_.path()] = c.free;
    ResetRecords();
    std::remove(Local().c_str());
    EXPECT_EQ(Run(Request("/f.bin", c.size)), c.enough ? 1 : 0);
    if (c.enough) {
      EXPECT_THAT(Events(), Contains("WM_DL_FINISHED 0 0"));
    } else {
      EXPECT_THAT(Events(), ElementsAre("WM_DL_NO_SPACE 0 1", "WM_SHOW_ERROR_TEXT 0 0"));
      EXPECT_FALSE(std::filesystem::exists(Local()));
    }
  }
}

TEST_F(DownloadManager2Test, PresentFileRules) {
  server_.SetFile("/f.bin", TestContent(1200000));
  const struct {
    const char* name;
    bool resume;
    uint32_t accept;
    int32_t size;
    size_t present;
    bool transferred;
  } kCases[] = {
      {"resume, exactly the size", true, 0, 1200000, 1200000, false},
      {"accept present, any size", false, 1, 1200000, 10, false},
      {"resume, one byte short", true, 0, 1200000, 1199999, true},
      {"no resume, exactly the size", false, 0, 1200000, 1200000, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteFile(Local(), TestContent(c.present));
    server_.ClearRequests();
    ResetRecords();
    DownloadRequest request = Request("/f.bin", c.size, c.resume);
    request.accept_present_file = c.accept;
    EXPECT_EQ(Run(request), 1);
    EXPECT_EQ(server_.requests().empty(), !c.transferred);
    if (!c.transferred) {
      EXPECT_THAT(Events(), ElementsAre("WM_DL_PROGRESS 0 1200000",
                                        "WM_DL_FILE_COMPLETE 0 0 (sent)", "WM_DL_FINISHED 0 0"));
      EXPECT_THAT(Actions(), ElementsAre("SkipFileDownload"));
    }
  }
}

// A stop during a stalled transfer waits 3 s (on the clock), then closes the request; the
// partial file stays, and the end is reported by action only.
TEST_F(DownloadManager2Test, StopDuringATransferKeepsThePartialFile) {
  const std::string content = TestContent(2000000);
  server_.SetFile("/f.bin", content);
  server_.SetRule("/f.bin", {.stall = true, .stall_after = 100000});
  for (bool save : {true, false}) {
    SCOPED_TRACE(save);
    ResetRecords();
    std::remove(Local().c_str());
    manager_->StartFileTransfer(Request("/f.bin", 2000000, /*resume=*/true));
    ASSERT_TRUE(WaitForEvent("WM_DL_DATA_STARTED"));
    // Three pieces are written; the fourth waits for the stalled server.
    for (int i = 0; i < 1000 && std::filesystem::file_size(Local()) < 3 * 32768; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));

    std::atomic<bool> stopped{false};
    std::thread advance([&] {
      while (!stopped) {
        if (clock_.WaitForWaiters(1, std::chrono::milliseconds(10)))
          clock_.Advance(std::chrono::milliseconds(3000));
      }
    });
    manager_->StopTransfer(/*keep_progress=*/save);
    stopped = true;
    advance.join();

    const std::string partial = ReadFile(Local());
    EXPECT_EQ(partial, content.substr(0, 100000));
    EXPECT_EQ(LastAction(), save ? "FileDownloadPaused" : "FileDownloadCanceled");
    EXPECT_THAT(EventsWithoutProgress(), ElementsAre("WM_DL_DATA_STARTED 0 0"));
  }
}

// Hands every message on to a real window of a message loop, and tells when the worker has
// entered its send of WM_DL_FILE_COMPLETE: from then on the worker waits for the window's
// thread.
class SendWatchingTarget : public MessageTarget {
 public:
  explicit SendWatchingTarget(Window* window) : window_(window) {}
  bool Post(uint32_t message, uintptr_t wparam, intptr_t lparam) override {
    return window_->Post(message, wparam, lparam);
  }
  intptr_t Send(uint32_t message, uintptr_t wparam, intptr_t lparam) override {
    Entered();
    return window_->Send(message, wparam, lparam);
  }
  intptr_t SendUnlessStopped(uint32_t message,
                             uintptr_t wparam,
                             intptr_t lparam,
                             std::stop_token stop) override {
    Entered();
    return window_->SendUnlessStopped(message, wparam, lparam, std::move(stop));
  }
  std::future<void> entered() { return entered_.get_future(); }

 private:
  void Entered() {
    if (!entered_set_.exchange(true))
      entered_.set_value();
  }
  Window* const window_;
  std::promise<void> entered_;
  std::atomic<bool> entered_set_{false};
};

// The UI thread stops a transfer whose worker is held inside its send of WM_DL_FILE_COMPLETE:
// while the send waits in the queue (the UI thread busy elsewhere), and from the handler of that
// very message. Neither may end with the UI thread and the worker waiting for each other. The
// UI thread runs on a thread of its own, so that a deadlock fails the test after 10 s instead
// of hanging it.
TEST_F(DownloadManager2Test, StoppingWhileTheWorkerSendsFileCompleteNeverDeadlocks) {
  server_.SetFile("/f.bin", TestContent(1000));
  for (bool from_handler : {false, true}) {
    SCOPED_TRACE(from_handler ? "stopped from the handler" : "stopped while the send waits");
    std::remove(Local().c_str());
    struct Outcome {
      bool entered_send = false;
      bool stopped = false;
      int result = -1;
      std::vector<uint32_t> handled;
    };
    auto outcome = std::make_shared<Outcome>();
    const DownloadRequest request = Request("/f.bin", 1000);
    std::thread ui([this, outcome, request, from_handler] {
      MessageLoop loop;
      std::unique_ptr<CDownloadManager2> manager;
      Window window(loop, [&](uint32_t message, uintptr_t, intptr_t) -> intptr_t {
        outcome->handled.push_back(message);
        if (message == WM_DL_FILE_COMPLETE && from_handler) {
          manager->StopTransfer();
          outcome->stopped = true;
        }
        return 1;
      });
      SendWatchingTarget target(&window);
      std::future<void> entered = target.entered();
      manager = std::make_unique<CDownloadManager2>(Environment());
      DownloadRequest watched = request;
      watched.window = &target;
      manager->StartFileTransfer(watched);
      if (from_handler) {
        outcome->entered_send = loop.RunUntil([&] { return outcome->stopped; });
      } else {
        // A plain wait: this thread answers nothing until it stops the transfer.
        outcome->entered_send =
            entered.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        manager->StopTransfer();
        outcome->stopped = true;
      }
      outcome->result = manager->Wait();
      loop.RunUntilIdle();
    });
    // The outcome is read only after the UI thread ended.
    std::packaged_task<void()> join([&ui] { ui.join(); });
    std::future<void> joined = join.get_future();
    std::thread joiner(std::move(join));
    if (joined.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      // The threads stay blocked for the rest of the process; they hold only their own state.
      ADD_FAILURE() << "the UI thread and the worker wait for each other";
      joiner.detach();
      return;
    }
    joiner.join();
    EXPECT_TRUE(outcome->entered_send);
    EXPECT_TRUE(outcome->stopped);
    // A stopped transfer is not reported finished, and a completion that was still waiting
    // when the stop came is never handled.
    EXPECT_EQ(outcome->result, 0);
    EXPECT_THAT(outcome->handled, Not(Contains(WM_DL_FINISHED)));
    EXPECT_EQ(std::count(outcome->handled.begin(), outcome->handled.end(), WM_DL_FILE_COMPLETE),
              from_handler ? 1 : 0);
    EXPECT_EQ(ReadFile(Local()), TestContent(1000));
  }
}

// Answers that would put wrong bytes into the file are refused: an error page sent with status
// 200 for a file of known size, and a local folder that cannot be written.
TEST_F(DownloadManager2Test, BadAnswersAndUnwritableFoldersNeverCompleteTheFile) {
  server_.SetRule("/f.bin", {.status = 200, .body = "<html>Service down</html>"});
  DownloadRequest request = Request("/f.bin", 5000);
  request.exact_size = true;
  EXPECT_EQ(Run(request), 0);
  EXPECT_EQ(CountAction("FileServerOtherError"), 5u);
  EXPECT_THAT(EventsWithoutProgress(), Contains("WM_SHOW_ERROR_TEXT 0 162"));
  EXPECT_THAT(EventsWithoutProgress(), Not(Contains("WM_DL_FINISHED 0 0")));
  EXPECT_FALSE(std::filesystem::exists(Local()));

  ResetRecords();
  server_.SetFile("/g.bin", TestContent(5000));
  WriteFile(dir_.Child("plain-file"), "x");
  request = Request("/g.bin", 5000);
  request.local_path = dir_.Child("plain-file/target.bin");
  EXPECT_EQ(Run(request), 0);
  EXPECT_EQ(CountAction("FileCantOpen"), 5u);
  EXPECT_THAT(EventsWithoutProgress(),
              ElementsAreArray({"WM_DL_RETRYING 0 0", "WM_DL_RETRYING 0 0", "WM_DL_RETRYING 0 0",
                                "WM_DL_RETRYING 0 0", "WM_SHOW_ERROR_TEXT 0 173",
                                "WM_SHOW_ERROR_TEXT 0 0"}));
}

TEST_F(DownloadManager2Test, AddressesThatAreNotHttpFailWithANetworkError) {
  for (const char* url : {"ftp://127.0.0.1/f.bin", "no address"}) {
    SCOPED_TRACE(url);
    ResetRecords();
    DownloadRequest request = Request("/f.bin", 5000);
    request.url = url;
    EXPECT_EQ(Run(request), 0);
    const std::vector<std::string> events = EventsWithoutProgress();
    ASSERT_GT(events.size(), 4u);
    EXPECT_EQ(events[4], "WM_DL_ATTEMPT_FAILED 0 0");
    ASSERT_FALSE(Actions().empty());
    EXPECT_EQ(Actions().front(),
              std::string(url)[0] == 'f' ? "FileErrorUrlNotHttpOrHttps" : "FileErrorParseUrl");
  }
}

}  // namespace
}  // namespace velm
