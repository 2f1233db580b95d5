/*
 * Tests the marker readers and writers against a fresh temporary folder. Each table-driven test
 * empties the working folder, writes a marker's raw bytes (or nothing), and compares what the
 * reader returns. The cases cover the line rules (length, selection-name characters, binary bytes,
 * oversized files), round trips through the writers, the order of the cleanup list and the checks
 * on offer-answer tokens. The working folder lies inside the base folder, so the offer-answer
 * markers and the per-run markers are kept apart.
 */
#include "app/resume_markers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "app/marker_constants.h"
#include "support/temp_dir.h"

namespace velm {
namespace {

using ::testing::ElementsAre;

// `dir_` is declared first, so it is constructed before `base_` and `folder_` call `Child` on it;
// moving it below them would use an unconstructed member.
class ResumeMarkersTest : public ::testing::Test {
 protected:
  // Writes the bytes straight to the marker's path, bypassing the writers, so content the program
  // would never write can be fed to the readers.
  void WriteMarker(Marker marker, const std::string& content) {
    testing::WriteFile(MarkerPath(folder_, marker), content);
  }

  testing::ScopedTempDir dir_;
  const std::string base_ = dir_.Child("base");
  const std::string folder_ = dir_.Child("base/Offer1");
};

// Content this program never writes: far above the size of a marker file.
std::string OversizedFile() {
  // The file is kMaxMarkerFileBytes + 2 bytes, so the reader must reject it on size alone, since
  // its one line of 'a' would otherwise be a plain line.
  return std::string(kMaxMarkerFileBytes + 1, 'a') + "\n";
}

// A one-value marker's content (nothing: no file) and the value read from it.
struct TextCase {
  // Printed with a failing expectation to name the row.
  const char* what;
  std::optional<std::string> content;
  std::optional<std::string> expected;
};

// A bad line empties only its own value: in "11 characters" the first line is dropped while "cs"
// still fills the case. An empty file gives a SavedChoice with every value absent, not nothing,
// which only a missing or unreadable file gives.
TEST_F(ResumeMarkersTest, ChoiceMarkerUsesOnlyLinesThatCanBeSelectionNames) {
  // The absent value for the SavedChoice rows below.
  const std::optional<std::string> none;
  struct Case {
    const char* what;
    std::optional<std::string> content;  // nothing: no file
    std::optional<SavedChoice> expected;
  } cases[] = {
      {"missing", std::nullopt, std::nullopt},
      {"valid", "ch1\ncase-1.2\nAppCh\nAppCase\n",
       SavedChoice{"ch1", "case-1.2", "AppCh", "AppCase"}},
      {"carriage returns, last line without line feed", "ch1\r\ncs\r\nac\r\nak",
       SavedChoice{"ch1", "cs", "ac", "ak"}},
      {"11 characters", "abcdefghijk\ncs\n", SavedChoice{none, "cs", none, none}},
      {"10 characters", "abcdefghij\n", SavedChoice{"abcdefghij", none, none, none}},
      {"blank inside", "a b\ncs\nac\nak\n", SavedChoice{none, "cs", "ac", "ak"}},
      {"blank at the end", "ab \ncs\n", SavedChoice{none, "cs", none, none}},
      {"binary", std::string("a\0b\ncs\n\xff\xfe\n", 10), SavedChoice{none, "cs", none, none}},
      {"empty lines are empty values", "\n\nac\n", SavedChoice{"", "", "ac", none}},
      {"a fifth line is not read", "a\nb\nc\nd\ne\n", SavedChoice{"a", "b", "c", "d"}},
      {"empty file", "", SavedChoice{}},
      {"oversized", OversizedFile(), std::nullopt},
  };
  // The "binary" row passes its length, 10, because the embedded NUL would otherwise end the
  // literal after "a".
  for (const Case& c : cases) {
    // Removing the folder keeps a marker from the previous row out of this one, and makes the rows
    // without content test a missing file.
    std::filesystem::remove_all(folder_);
    if (c.content)
      WriteMarker(Marker::kChoice, *c.content);
    EXPECT_EQ(ReadChoiceMarker(folder_), c.expected) << c.what;
  }
}

// The writers must create the missing working folder themselves.
TEST_F(ResumeMarkersTest, ChoiceAndVersionRoundTripIntoAFolderNotYetMade) {
  // After a redirect the new GM id's folder does not exist yet when its markers are written.
  ASSERT_TRUE(WriteChoiceMarker(folder_, "xc", "xk", "ac", "").ok());
  ASSERT_TRUE(WriteVersionMarker(folder_, "16.0.1").ok());
  // The empty app case is still written as its own line, giving four line feeds, and reads back as
  // "" rather than as absent.
  EXPECT_EQ(testing::ReadFile(MarkerPath(folder_, Marker::kChoice)), "xc\nxk\nac\n\n");
  EXPECT_EQ(ReadChoiceMarker(folder_), (SavedChoice{"xc", "xk", "ac", ""}));
  CleanupList cleanup;
  // Reading puts "version.txt" on the list, so this run deletes it at the end.
  EXPECT_EQ(ReadVersionMarker(folder_, &cleanup), "16.0.1");
  EXPECT_THAT(cleanup.files, ElementsAre(MarkerPath(folder_, Marker::kVersion)));
}

// "1.13.0.1.22" has 11 characters, one over the line limit; in "valid" only the first line counts
// and its carriage return is dropped.
TEST_F(ResumeMarkersTest, VersionMarkerIgnoresGarbageAndIsCleanupListedEvenWhenMissing) {
  const TextCase cases[] = {
      {"missing", std::nullopt, std::nullopt},
      {"valid", "1.13\r\nrest\n", "1.13"},
      {"overlong line", "1.13.0.1.22\n", std::nullopt},
      {"binary", std::string("1\0", 2), std::nullopt},
      {"oversized", OversizedFile(), std::nullopt},
  };
  for (const TextCase& c : cases) {
    std::filesystem::remove_all(folder_);
    if (c.content)
      WriteMarker(Marker::kVersion, *c.content);
    CleanupList cleanup;
    EXPECT_EQ(ReadVersionMarker(folder_, &cleanup), c.expected) << c.what;
    // Listed even in the "missing" row: reading owns the file whether or not it exists.
    EXPECT_THAT(cleanup.files, ElementsAre(MarkerPath(folder_, Marker::kVersion))) << c.what;
  }
}

// The length is counted in characters: the non-ASCII row is 200 + 1 + 58 = 259 characters but 260
// bytes, so a byte count would refuse it. The Windows row is upper case, so that comparison
// ignores letter case.
TEST_F(ResumeMarkersTest, SetupInMarkerRestoresOnlyAUsableFolder) {
  const std::string longest(kMaxSetupInLength, 'x');
  const TextCase cases[] = {
      {"missing", std::nullopt, std::nullopt},
      {"valid", "/home/u/Velm Programs\r\n", "/home/u/Velm Programs"},
      {"non-ASCII counts characters", std::string(200, 'x') + "\xc3\xa9" + std::string(58, 'y'),
       std::string(200, 'x') + "\xc3\xa9" + std::string(58, 'y')},
      {"259 characters", longest, longest},
      {"260 characters", longest + "x", std::nullopt},
      {"the Windows folder", "C:\\WINDOWS\n", std::nullopt},
      {"empty", "\n", std::nullopt},
      {"control character", "/home/u/a\tb\n", std::nullopt},
      {"not UTF-8", "/home/u/\xff\n", std::nullopt},
  };
  for (const TextCase& c : cases) {
    std::filesystem::remove_all(folder_);
    if (c.content)
      WriteMarker(Marker::kSetupIn, *c.content);
    StatusOr<std::optional<std::string>> folder = ReadSetupInMarker(folder_);
    // Asserted, not expected, because the next line dereferences the result.
    ASSERT_TRUE(folder.ok()) << c.what << ": " << folder.status().message();
    EXPECT_EQ(*folder, c.expected) << c.what;
  }
}

// The written folder reads back unchanged, and the file is on the cleanup list before any later
// failure.
TEST_F(ResumeMarkersTest, SetupInMarkerRoundTripAndFailures) {
  CleanupList cleanup;
  ASSERT_TRUE(WriteSetupInMarker(folder_, "/opt/Velm", &cleanup).ok());
  EXPECT_EQ(*ReadSetupInMarker(folder_), "/opt/Velm");
  EXPECT_THAT(cleanup.files, ElementsAre(MarkerPath(folder_, Marker::kSetupIn)));

  // A folder that would not read back as one line is refused; the old marker stays.
  EXPECT_FALSE(WriteSetupInMarker(folder_, "/opt/a\nb", &cleanup).ok());
  EXPECT_EQ(*ReadSetupInMarker(folder_), "/opt/Velm");

  // Something that exists but cannot be read as a marker is an error the user is told of, not
  // an absent marker.
  WriteMarker(Marker::kSetupIn, OversizedFile());
  EXPECT_FALSE(ReadSetupInMarker(folder_).ok());
  std::filesystem::remove(MarkerPath(folder_, Marker::kSetupIn));
  std::filesystem::create_directories(MarkerPath(folder_, Marker::kSetupIn));
  EXPECT_FALSE(ReadSetupInMarker(folder_).ok());
}

// The lines follow the writer's own order, not the set's: "dupfinderApp" sorts first in the set
// but NoLabeldesignerApp is written before NoDupFinder. With download_only false the first line is
// "Install", and "unknownApp", having no exclusion line, writes nothing.
TEST_F(ResumeMarkersTest, SaveCommonDataWritesTheLinesInTheirOrder) {
  PageSelections selections;
  selections.components[0] = true;  // ThemePack1
  selections.components[7] = true;  // PanoViewer
  selections.optional_offer = true;
  selections.features_off = {"dupfinderApp", "labeldesignerApp", "unknownApp"};
  selections.no_shortcut = true;
  ASSERT_TRUE(SaveCommonData(folder_, selections).ok());
  EXPECT_EQ(testing::ReadFile(MarkerPath(folder_, Marker::kSelected)),
            "Install\r\nThemePack1\r\nPanoViewer\r\nOptionalOffer\r\nNoLabeldesignerApp\r\n"
            "NoDupFinder\r\nNoShortcut\r\n");

  // Read back, everything but the feature without an exclusion line.
  selections.features_off.erase("unknownApp");
  EXPECT_EQ(ReadSelectedMarker(folder_), selections);

  // All eleven features with an exclusion line, plus every flag, must survive a round trip.
  PageSelections everything;
  everything.download_only = true;
  everything.components.fill(true);
  everything.optional_offer = true;
  everything.features_off = {"labeldesignerApp", "videoauthorApp", "updaterApp",
                             "recoveryApp",      "medialibApp",    "quickwriterApp",
                             "disctransferApp",  "discwriterApp",  "converterApp",
                             "dupfinderApp",     "backupApp"};
  everything.no_monthly_check = everything.no_shortcut = everything.no_file_assoc = true;
  ASSERT_TRUE(SaveCommonData(folder_, everything).ok());
  EXPECT_EQ(ReadSelectedMarker(folder_), everything);
  // Default selections still write a file, which reads back as all false rather than as nothing.
  ASSERT_TRUE(SaveCommonData(folder_, PageSelections{}).ok());
  EXPECT_EQ(ReadSelectedMarker(folder_), PageSelections{});
}

// No file gives nothing. In the content, " PcTuner" with its leading blank, "PcTunerX" and the
// binary line match nothing, while "NOFILEASSOC" counts without a final line feed and "download"
// sets download_only.
TEST_F(ResumeMarkersTest, SelectedMarkerIgnoresLetterCaseAndUnknownLines) {
  EXPECT_EQ(ReadSelectedMarker(folder_), std::nullopt);
  WriteMarker(Marker::kSelected, "download\nTHEMEPACK3\r\n PcTuner\nPcTunerX\n" +
                                     std::string("\0\xff\n", 3) + "nodupfinder\r\nNOFILEASSOC");
  PageSelections expected;
  expected.download_only = true;
  expected.components[2] = true;
  expected.features_off = {"dupfinderApp"};
  expected.no_file_assoc = true;
  EXPECT_EQ(ReadSelectedMarker(folder_), expected);

  WriteMarker(Marker::kSelected, OversizedFile());
  EXPECT_EQ(ReadSelectedMarker(folder_), std::nullopt);
}

// The cleanup list keeps creation order, one entry per marker.
TEST_F(ResumeMarkersTest, EmptyMarkersAreCleanupListedBeforeTheyAreMade) {
  CleanupList cleanup;
  EXPECT_FALSE(MarkerExists(folder_, Marker::kDownloadComplete));
  ASSERT_TRUE(CreateEmptyMarker(folder_, Marker::kDownloadComplete, &cleanup).ok());
  ASSERT_TRUE(CreateEmptyMarker(folder_, Marker::kEulaAccepted, &cleanup).ok());
  EXPECT_TRUE(MarkerExists(folder_, Marker::kDownloadComplete));
  EXPECT_THAT(cleanup.files,
              ElementsAre(folder_ + "/DownloadComplete.txt", folder_ + "/EulaAccepted.txt"));
  DeleteMarker(folder_, Marker::kDownloadComplete);
  // Deleting a marker that is already gone must be a no-op.
  DeleteMarker(folder_, Marker::kDownloadComplete);  // gone already: nothing to do
  EXPECT_FALSE(MarkerExists(folder_, Marker::kDownloadComplete));

  // Installed markers go under "Files" and keep the data file's full name before the suffix.
  const std::string installed =
      InstalledMarkerPath(folder_, "setup.exe", InstalledMarker::kProduct);
  EXPECT_EQ(installed, folder_ + "/Files/setup.exe.installed3.txt");
  ASSERT_TRUE(CreateEmptyMarkerFile(installed, &cleanup).ok());
  EXPECT_TRUE(std::filesystem::exists(installed));

  // A working folder that cannot be made: the failure is reported, the path still listed.
  testing::WriteFile(dir_.Child("blocked"), "a file");
  CleanupList blocked_cleanup;
  EXPECT_FALSE(
      CreateEmptyMarker(dir_.Child("blocked/Offer1"), Marker::kProductImprovement, &blocked_cleanup)
          .ok());
  // The path is listed before the creation fails, so exactly one entry is there.
  EXPECT_EQ(blocked_cleanup.files.size(), 1u);
  EXPECT_FALSE(WriteChoiceMarker(dir_.Child("blocked/Offer1"), "a", "b", "c", "d").ok());
}

// Markers for one token must not answer for another.
TEST_F(ResumeMarkersTest, OfferDeclinedMarkerStaysInTheBaseFolder) {
  EXPECT_FALSE(IsOfferDeclined(base_, "tok-1"));
  ASSERT_TRUE(WriteOfferDeclinedMarker(base_, "tok-1").ok());
  EXPECT_TRUE(std::filesystem::exists(base_ + "/tok-1.offer_declined.txt"));
  EXPECT_TRUE(IsOfferDeclined(base_, "tok-1"));
  EXPECT_FALSE(IsOfferDeclined(base_, "tok-2"));

  // Each token is refused because it is empty, is ".", holds a path separator, a drive colon or a
  // line break.
  for (const char* token : {"", ".", "../tok", "a/b", "a\\b", "c:tok", "a\nb"}) {
    EXPECT_FALSE(OfferDeclinedMarkerPath(base_, token).has_value()) << token;
    EXPECT_FALSE(WriteOfferDeclinedMarker(base_, token).ok()) << token;
    EXPECT_FALSE(IsOfferDeclined(base_, token)) << token;
  }
  // Proves "../tok" wrote nothing into the base folder's parent.
  EXPECT_FALSE(std::filesystem::exists(dir_.Child("tok.offer_declined.txt")));
}

}  // namespace
}  // namespace velm
