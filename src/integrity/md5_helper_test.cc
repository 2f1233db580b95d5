/*
 * Checks the digest checker against reference digests through both its thread run and its
 * synchronous range digest, and checks the ".md5" and ".md5list" naming and the block digest
 * helpers. Whole-file runs start with StartWithExpected or StartWithMd5File and wait for
 * WM_MD5_FINISHED on a recording window. The test then reads the result and calls Reset, which
 * waits for the thread before the helper is reused or destroyed. Expected range digests come from
 * ComputeFileMd5 over a file holding the same slice of data, so the range arithmetic is checked
 * apart from DigestRange.
 */
#include "integrity/md5_helper.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include "integrity/md5_list.h"
#include "platform/fake/recording_message_target.h"
#include "platform/window_messages.h"
#include "support/temp_dir.h"

namespace velm {
namespace {

// The progress step of a thread run; file sizes and range edges below sit on either side of it.
constexpr uint64_t kMiB = 1048576;
// The largest length, so that DigestRange runs to the end of the file; substr in digest_of clamps
// it the same way.
constexpr uint64_t kWholeFile = std::numeric_limits<uint64_t>::max();

// Position-dependent bytes: a slice taken from a shifted start has other content, so a digest of
// the wrong range does not pass by chance.
std::string Pattern(size_t size) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i)
    data[i] = static_cast<char>((i * 7 + 3) % 251);
  return data;
}

// The RFC 1321 test suite, the padding edges around 56 and 64 bytes, and files around the
// size of one read piece.
TEST(Md5HelperTest, DigestsMatchReferenceValues) {
  const struct {
    std::string data;
    const char* md5;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {[] {
         std::string text;
         for (int i = 0; i < 8; ++i)
           text += "1234567890";
         return text;
       }(),
       "57edf4a22be3c955ac49da2e2107b67a"},
      {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
      {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
      {std::string(63, 'a'), "b06521f39153d618550606be297466d5"},
      {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
      {std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435"},
      {Pattern(kMiB - 1), "75d2bc5fafb1c267c5ef923395d91117"},
      {Pattern(kMiB), "bac259e6f14c8b831c02f85042e13805"},
      {Pattern(kMiB + 1), "cd3d8833b67a2fda2b485107cae3c025"},
  };
  testing::ScopedTempDir temp;
  const std::string file = temp.Child("data.bin");
  // A fresh helper and window per case, so no digest, error or message of an earlier case carries
  // over.
  for (const auto& c : cases) {
    testing::WriteFile(file, c.data);
    // The thread run and the synchronous digest agree with the reference.
    Md5Helper helper;
    RecordingMessageTarget window;
    helper.SetExpected(c.md5);
    helper.StartWithExpected(file, &window);
    ASSERT_TRUE(window.WaitFor(WM_MD5_FINISHED, std::chrono::seconds(30)));
    EXPECT_EQ(helper.GetComputed(), c.md5) << c.data.size();
    EXPECT_TRUE(helper.DigestMatches());
    helper.Reset();
    EXPECT_EQ(ComputeFileMd5(file).value(), c.md5) << c.data.size();
  }
}

// An empty file reports 0 once, sizes below 1048576 report nothing, 1048576 reports once, and 2 *
// 1048576 + 5 reports at 1048576 and 2097152 but not for the 5 trailing bytes; every message is
// posted and WM_MD5_FINISHED comes last.
TEST(Md5HelperTest, PostsProgressAtEachMebibyteThenFinished) {
  const struct {
    uint64_t size;
    std::vector<intptr_t> progress;
  } cases[] = {
      {0, {0}},
      {1, {}},
      {kMiB - 1, {}},
      {kMiB, {static_cast<intptr_t>(kMiB)}},
      {2 * kMiB + 5, {static_cast<intptr_t>(kMiB), static_cast<intptr_t>(2 * kMiB)}},
  };
  testing::ScopedTempDir temp;
  for (const auto& c : cases) {
    const std::string file = temp.Child("f" + std::to_string(c.size));
    testing::WriteFile(file, std::string(c.size, 'x'));
    Md5Helper helper;
    RecordingMessageTarget window;
    helper.StartWithExpected(file, &window);
    ASSERT_TRUE(window.WaitFor(WM_MD5_FINISHED, std::chrono::seconds(30)));
    // Reset joins the thread, so the recorded list is complete when it is read.
    helper.Reset();
    std::vector<RecordingMessageTarget::Message> messages = window.messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().message, WM_MD5_FINISHED);
    messages.pop_back();
    std::vector<intptr_t> progress;
    for (const auto& m : messages) {
      EXPECT_EQ(m.message, WM_MD5_PROGRESS);
      EXPECT_EQ(m.wparam, 0u);
      EXPECT_FALSE(m.sent);
      progress.push_back(m.lparam);
    }
    EXPECT_EQ(progress, c.progress) << c.size;
  }
}

// Cancels the run from the window as soon as the first progress message arrives.
class CancellingTarget : public RecordingMessageTarget {
 public:
  explicit CancellingTarget(Md5Helper* helper) : helper_(helper) {}
  // Runs on the digest thread inside the helper's post of the first progress message, so the
  // cancel is set before the next piece is read.
  bool Post(uint32_t message, uintptr_t wparam, intptr_t lparam) override {
    if (message == WM_MD5_PROGRESS)
      helper_->Cancel();
    return RecordingMessageTarget::Post(message, wparam, lparam);
  }

 private:
  Md5Helper* helper_;
};

TEST(Md5HelperTest, CancelStopsAfterThePieceAndNeverMatches) {
  testing::ScopedTempDir temp;
  const std::string file = temp.Child("big.bin");
  testing::WriteFile(file, std::string(4 * kMiB, 'c'));
  Md5Helper helper;
  CancellingTarget window(&helper);
  // An empty expected digest against the empty result of a cancelled run: even two empty strings
  // do not count as a match.
  helper.SetExpected("");
  helper.StartWithExpected(file, &window);
  ASSERT_TRUE(window.WaitFor(WM_MD5_FINISHED, std::chrono::seconds(30)));
  // One progress message for the first 1048576 bytes, then WM_MD5_FINISHED; the other three
  // mebibytes are never digested.
  ASSERT_EQ(window.messages().size(), 2u);
  EXPECT_EQ(window.messages()[0].lparam, static_cast<intptr_t>(kMiB));
  EXPECT_EQ(helper.GetComputed(), "");
  EXPECT_FALSE(helper.DigestMatches());
  // Reset clears the cancel request; without it the next run would stop after its first piece.
  helper.Reset();

  // The next run starts afresh.
  RecordingMessageTarget next;
  helper.StartWithExpected(file, &next);
  ASSERT_TRUE(next.WaitFor(WM_MD5_FINISHED, std::chrono::seconds(30)));
  EXPECT_EQ(helper.GetComputed()->size(), 32u);
}

TEST(Md5HelperTest, ReadsTheExpectedDigestFromTheFirst32BytesOfTheMd5File) {
  testing::ScopedTempDir temp;
  const std::string file = temp.Child("setup.exe");
  testing::WriteFile(file, "abc");
  const struct {
    std::string md5_file;
    bool matches;
  } cases[] = {
      {"900150983cd24fb0d6963f7d28e17f72", true},
      {"900150983cd24fb0d6963f7d28e17f72\r\n", true},
      {"900150983cd24fb0d6963f7d28e17f72  setup.exe\n", true},
      // The comparison is exact.
      {"900150983CD24FB0D6963F7D28E17F72", false},
      {"900150983cd24fb0d6963f7d28e17f7", false},
      {"", false},
  };
  // Only the first 32 bytes of setup.md5 become the expected digest, so a line ending or a
  // trailing file name is ignored, while upper case or 31 digits fail the exact comparison. A
  // mismatch is not an error, so GetError stays "No error".
  for (const auto& c : cases) {
    testing::WriteFile(temp.Child("setup.md5"), c.md5_file);
    Md5Helper helper;
    RecordingMessageTarget window;
    helper.StartWithMd5File(file, temp.Child("setup.md5"), &window);
    ASSERT_TRUE(window.WaitFor(WM_MD5_FINISHED, std::chrono::seconds(30)));
    EXPECT_EQ(helper.GetExpected(), c.md5_file.substr(0, 32));
    EXPECT_EQ(helper.DigestMatches(), c.matches) << c.md5_file;
    EXPECT_EQ(helper.GetError(), "No error");
    helper.Reset();
  }
}

// The three failed starts: a missing ".md5" file (no thread at all), a missing data file and an
// empty path; each ends with WM_MD5_FINISHED as the only message and no valid digest.
TEST(Md5HelperTest, FailuresLeaveNoValidDigestAndStillFinish) {
  testing::ScopedTempDir temp;
  const std::string file = temp.Child("data.bin");
  const std::string md5 = temp.Child("data.md5");
  testing::WriteFile(file, "abc");
  testing::WriteFile(md5, "900150983cd24fb0d6963f7d28e17f72");
  const struct {
    std::string path, md5_path, error;
  } cases[] = {
      {file, temp.Child("missing.md5"),
       "Cannot open the file [ " + temp.Child("missing.md5") + " ] !"},
      {temp.Child("missing.bin"), md5,
       "Cannot open the file [ " + temp.Child("missing.bin") + " ] !"},
      {"", md5, "Have not assign a file !"},
  };
  for (const auto& c : cases) {
    Md5Helper helper;
    RecordingMessageTarget window;
    helper.StartWithMd5File(c.path, c.md5_path, &window);
    ASSERT_TRUE(window.WaitFor(WM_MD5_FINISHED, std::chrono::seconds(30)));
    helper.Reset();
    ASSERT_EQ(window.messages().size(), 1u) << c.error;
    EXPECT_EQ(helper.GetComputed(), std::nullopt);
    EXPECT_FALSE(helper.DigestMatches());
    // Only the first error of a run is kept.
    EXPECT_EQ(helper.GetError(), c.error);
  }
  // A helper that never ran has no valid digest; GetComputed itself records the error that
  // GetError returns next, so these two calls must stay in this order.
  Md5Helper fresh;
  EXPECT_EQ(fresh.GetComputed(), std::nullopt);
  EXPECT_EQ(fresh.GetError(), "Have something wrong with MD5!");
}

TEST(Md5HelperTest, DigestRangeCoversTheRangeOrUpToTheEndOfTheFile) {
  testing::ScopedTempDir temp;
  const std::string data = Pattern(3 * kMiB + 17);
  const std::string file = temp.Child("data.bin");
  testing::WriteFile(file, data);
  auto digest_of = [&](uint64_t start, uint64_t length) {
    const std::string part = temp.Child("part");
    testing::WriteFile(part, start < data.size() ? data.substr(start, length) : "");
    return ComputeFileMd5(part).value();
  };
  // The whole file by exact size and by kWholeFile; a range from 1048573 to 2097155 that crosses
  // both 1048576 and 2097152; a length 990 bytes past the end, giving the last 10 bytes; starts at
  // or beyond the end and a zero length, all giving the digest of an empty file.
  const struct {
    uint64_t start, length;
  } cases[] = {
      {0, data.size()},     {0, kWholeFile},        {5, 100},
      {kMiB - 3, kMiB + 6}, {data.size() - 10, 10}, {data.size() - 10, 1000},
      {data.size(), 10},    {data.size() + 50, 10}, {100, 0},
  };
  for (const auto& c : cases) {
    Md5Helper helper;
    ASSERT_TRUE(helper.DigestRange(file, c.start, c.length)) << c.start << "+" << c.length;
    EXPECT_EQ(helper.GetComputed(), digest_of(c.start, c.length)) << c.start << "+" << c.length;
  }
  // Pins the digest of the whole pattern file to a fixed value, so a change in Pattern or in
  // ComputeFileMd5 shows up here.
  EXPECT_EQ(digest_of(0, data.size()), "4071dc4cc95a3657d1f18862d97456ea");

  Md5Helper helper;
  EXPECT_FALSE(helper.DigestRange(temp.Child("missing"), 0, 10));
  EXPECT_EQ(helper.GetComputed(), std::nullopt);
  // A stop request made before the range is digested holds (the repair worker's stop flag).
  helper.Cancel();
  EXPECT_FALSE(helper.DigestRange(file, 0, 10));
}

// In "archive.tar.gz" only the last extension is replaced, and in "/srv/files.d/setup" the dot
// lies in a folder name, so the suffix is appended.
TEST(Md5NamesTest, DigestFilesAreNamedAfterTheFile) {
  const struct {
    const char* file;
    const char* md5;
    const char* md5list;
  } cases[] = {
      {"VelmInstaller.exe", "VelmInstaller.md5", "VelmInstaller.md5list"},
      {"archive.tar.gz", "archive.tar.md5", "archive.tar.md5list"},
      {"README", "README.md5", "README.md5list"},
      {"/srv/files.d/setup", "/srv/files.d/setup.md5", "/srv/files.d/setup.md5list"},
      {"/srv/files/setup.msi", "/srv/files/setup.md5", "/srv/files/setup.md5list"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Md5FileNameFor(c.file), c.md5);
    EXPECT_EQ(Md5ListFileNameFor(c.file), c.md5list);
  }
}

// 99999744 and 100003840 are the multiples of 4096 just below and just above 100000000; 1000 and
// 5000 are not multiples; 0 and -4096 are multiples but below the range.
TEST(Md5ListTest, BlockDigestsMatchTheRangesTheRepairWorkerChecks) {
  for (long long size : {4096LL, 8192LL, 99999744LL})
    EXPECT_TRUE(IsValidMd5ListBlockSize(size));
  for (long long size : {0LL, -4096LL, 1000LL, 5000LL, 100003840LL}) {
    EXPECT_FALSE(IsValidMd5ListBlockSize(size)) << size;
  }

  testing::ScopedTempDir temp;
  const std::string file = temp.Child("data.bin");
  const long long block = 4096;
  for (size_t size : {size_t{0}, size_t{4096}, size_t{10000}, size_t{3 * 4096}}) {
    testing::WriteFile(file, Pattern(size));
    StatusOr<std::vector<std::string>> digests = ComputeBlockDigests(file, block);
    ASSERT_TRUE(digests.ok()) << digests.status().message();
    // One digest per started block: sizes 0, 4096, 10000 and 12288 give 0, 1, 3 and 3 digests.
    ASSERT_EQ(digests->size(), (size + block - 1) / block);
    for (size_t i = 0; i < digests->size(); ++i) {
      Md5Helper helper;
      // The last block of the 10000-byte file starts at 8192 and holds 1808 bytes; DigestRange
      // stops at the end of the file, so the full block length still matches.
      ASSERT_TRUE(helper.DigestRange(file, i * block, block));
      EXPECT_EQ((*digests)[i], helper.GetComputed()) << size << " block " << i;
    }
  }
  EXPECT_FALSE(ComputeBlockDigests(file, 5000).ok());
  EXPECT_FALSE(ComputeBlockDigests(temp.Child("missing"), block).ok());
  EXPECT_EQ(FormatMd5List(4096, {"aa", "bb"}), "4096\r\naa\r\nbb\r\n");
}

}  // namespace
}  // namespace velm
