/*
 * Tests the step rules of the installation walk: exit-code lists and restarts, the last product
 * step, failure texts, feature lists, due files and plain runs, log sampling and the prerequisites
 * interval, and the page links. Two desktop-shell helpers are tested as well. Most tests are
 * tables whose expected values follow from tracing the rules by hand.
 */
#include "app/install_steps.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/controller_constants.h"
#include "config/value_syntax.h"
#include "platform/desktop_shell.h"

namespace velm {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Builds an entry named setup.msi with the given success and restart lists; execute can be cleared
// to model a stepwise file without a final run.
FileEntry File(std::string success, std::string restart, bool execute = true) {
  FileEntry file;
  file.name = "setup.msi";
  file.successCodes = std::move(success);
  file.restartCodes = std::move(restart);
  file.execute = execute;
  return file;
}

// How an exit code ends a run: success by the file's list, a restart only after the file's last
// run (or the prerequisites with RebootNeeded set), whichever lists the file has.
TEST(InstallStepsTest, ExitCodesDecideSuccessAndRestart) {
  struct Case {
    const char* success;
    const char* restart;
    int sub_step;
    int32_t code;
    bool reboot_value;
    bool succeeds;
    bool restarts;
  };
  // The success column checks IsCodeInList directly. In these cases an empty list accepts 0 and
  // rejects 3010, "0..5" includes both ends, and "1603.." is open upward.
  const Case cases[] = {
      {"", "", kSubStepFinal, 0, false, true, false},
      {"", "", kSubStepFinal, 3010, false, false, false},
      {"0,3010", "", kSubStepFinal, 3010, false, true, false},
      {"0,3010", "", kSubStepFinal, 1, false, false, false},
      {"0..5", "", kSubStepFinal, 5, false, true, false},
      {"0..5", "", kSubStepFinal, 6, false, false, false},
      {"1603..", "", kSubStepFinal, 1603, false, true, false},
      {"1603..", "", kSubStepFinal, -1, false, true, false},
      {"1603..", "", kSubStepFinal, 1602, false, false, false},
      // A code in both lists asks for the restart; only the file's last run looks at the list.
      {"0,3010", "3010", kSubStepFinal, 3010, false, true, true},
      {"0,3010", "3010", kSubStepProduct, 3010, false, true, false},
      {"0,3010", "3010", kSubStepExtract, 3010, true, true, false},
      // The prerequisites' RebootNeeded value.
      {"", "", kSubStepPrerequisites, 0, true, true, true},
      {"", "", kSubStepPrerequisites, 0, false, true, false},
      {"", "", kSubStepFinal, 0, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.success) + " / " + c.restart + " S=" + std::to_string(c.sub_step) +
                 " code " + std::to_string(c.code));
    const FileEntry file = File(c.success, c.restart);
    // The code is cast to uint32_t as the flow does, so −1 becomes 4294967295 and falls inside
    // "1603..".
    EXPECT_EQ(IsCodeInList(static_cast<uint32_t>(c.code), file.successCodes), c.succeeds);
    // RestartNeeded gets the same cast code; in the kSubStepExtract case the reboot value is set,
    // yet no restart is asked for.
    EXPECT_EQ(RestartNeeded(c.sub_step, file, static_cast<uint32_t>(c.code), c.reboot_value),
              c.restarts);
  }
}

TEST(InstallStepsTest, LastProductStep) {
  // For an executable file, only the final sub-step of the last file ends the installation.
  EXPECT_TRUE(IsLastProductStep(kSubStepFinal, true, File("", "")));
  EXPECT_FALSE(IsLastProductStep(kSubStepFinal, false, File("", "")));
  // A stepwise file without a final run ends with its product step, last file or not.
  EXPECT_TRUE(IsLastProductStep(kSubStepProduct, false, File("", "", false)));
  EXPECT_FALSE(IsLastProductStep(kSubStepProduct, true, File("", "", true)));
  // A prerequisites step never ends the installation, even for a non-executable last file.
  EXPECT_FALSE(IsLastProductStep(kSubStepPrerequisites, true, File("", "", false)));
}

TEST(InstallStepsTest, FailureTexts) {
  const std::pair<int32_t, int> cases[] = {{1602, 185}, {1632, 187}, {100, 187},
                                           {1603, 186}, {1, 159},    {-1, 159}};
  for (const auto& [code, text] : cases)
    EXPECT_EQ(FailureTextId(code), text) << code;
}

TEST(InstallStepsTest, FeatureListsFromAppsInside) {
  // One of three switched off: the other two are added, one "Skipped-" action.
  FeatureLists lists = ProductFeatureLists("labeldesignerApp, dupfinderApp;coverApp", {"coverApp"});
  EXPECT_EQ(lists.to_add, "labeldesignerApp,dupfinderApp");
  EXPECT_EQ(lists.not_selected, "coverApp");
  EXPECT_THAT(lists.skipped, ElementsAre("Skipped-coverApp"));
  // Two switched off: tracked from the last to the first.
  lists = ProductFeatureLists("a,b,c", {"a", "c"});
  EXPECT_EQ(lists.to_add, "b");
  EXPECT_THAT(lists.skipped, ElementsAre("Skipped-c", "Skipped-a"));
  // Nothing switched off, or nothing listed: the set-up's default set.
  lists = ProductFeatureLists("a,b", {"x"});
  EXPECT_TRUE(lists.to_add.empty() && lists.not_selected.empty());
  // An empty apps list gives no names at all, so nothing can be switched off and nothing is
  // skipped.
  EXPECT_THAT(ProductFeatureLists("", {"a"}).skipped, IsEmpty());
}

TEST(InstallStepsTest, DueFilesAndPlainRuns) {
  PlanInputs in;
  // In the confirmed run mode, whether a file is due depends on the page's choices rather than on
  // the immediate flag.
  in.run_mode = kRunModeConfirmed;
  FileEntry offer = File("", "");
  offer.offerName = "Partner";
  FileEntry eula = File("", "");
  eula.eula = true;
  FileEntry immediate = File("", "");
  immediate.immediate = true;
  FileEntry tuner = File("", "");
  tuner.pcTuner = true;
  EXPECT_FALSE(InstallationDue(eula, in));
  // The offer is not due until it is accepted, and the tuner not until selection 6 is made.
  EXPECT_FALSE(InstallationDue(offer, in));
  EXPECT_FALSE(InstallationDue(tuner, in));
  in.page.offer_accepted = true;
  in.page.selections.components[6] = true;
  EXPECT_TRUE(InstallationDue(offer, in));
  EXPECT_TRUE(InstallationDue(tuner, in));
  // Before the page's answer only immediate files.
  in.run_mode = kRunModeInteractive;
  // A file without the immediate flag waits for the page's answer.
  EXPECT_FALSE(InstallationDue(File("", ""), in));
  EXPECT_TRUE(InstallationDue(immediate, in));

  // The plain run: the offer's acceptance stands in for `execute`.
  PageAnswer page;
  // Execute is cleared to show it plays no part for an offer: only acceptance decides its plain
  // run.
  offer.execute = false;
  EXPECT_FALSE(PlainRunWanted(offer, page));
  page.offer_accepted = true;
  EXPECT_TRUE(PlainRunWanted(offer, page));
  // The tuner's pcTuner flag makes its plain run also need selection 6.
  EXPECT_FALSE(PlainRunWanted(tuner, page));
  page.selections.components[6] = true;
  EXPECT_TRUE(PlainRunWanted(tuner, page));
}

TEST(InstallStepsTest, SamplingAndPrerequisiteIntervals) {
  // 12345 is divisible by 3, so with three files the first is sampled at that second and the
  // second one at 12346.
  EXPECT_EQ(SampleCountdown(0, 12345), 0);
  EXPECT_EQ(SampleCountdown(1, 12345), 0);
  EXPECT_EQ(SampleCountdown(3, 12345), 0);
  EXPECT_EQ(SampleCountdown(3, 12346), 1);

  const int64_t seconds = 250;
  // 250 s × 100 = 25000 ms; with no seconds and no marker line the default 60000 applies.
  EXPECT_EQ(PrerequisitesIntervalMs(&seconds, nullptr), 25000u);
  EXPECT_EQ(PrerequisitesIntervalMs(nullptr, nullptr), 60000u);
  const std::string small = "20", large = "999999\n", usual = "25000";
  // A marker line is clamped: "20" rises to 1000, and "999999\n" falls to 200000 despite its
  // trailing newline.
  EXPECT_EQ(PrerequisitesIntervalMs(nullptr, &small), 1000u);
  EXPECT_EQ(PrerequisitesIntervalMs(nullptr, &large), 200000u);
  EXPECT_EQ(PrerequisitesIntervalMs(nullptr, &usual), 25000u);
}

TEST(InstallStepsTest, PageLinks) {
  PageLinkValues values;
  values.origin = "https://www.velm.example";
  values.gm_id = "offer1";
  values.pi = "12345";
  values.optical_drive_count = 2;
  values.best_optical_drive_kind = 1;
  // Without choice or case name, the gm value is the plain id, and si is 0 because no offer was
  // accepted.
  EXPECT_EQ(FinishPageLink(values),
            "https://www.velm.example/link.php?to=153998094&gm=offer1&pi=12345&si=0"
            "&onlydownload=0&odc=2&bod=1");
  values.choice = "c3";
  values.offer_number = 3;
  values.download_only = true;
  // A choice without a case name still writes both dashes, and download-only turns the key to 1.
  EXPECT_EQ(FinishPageLink(values),
            "https://www.velm.example/link.php?to=153998094&gm=offer1-c3-&pi=12345&si=3"
            "&onlydownload=1&odc=2&bod=1");
  // The error link uses the other path and has no download-only key.
  EXPECT_EQ(
      ErrorPageLink(values),
      "https://www.velm.example/link.php?to=153998414&gm=offer1-c3-&pi=12345&si=3&odc=2&bod=1");
}

TEST(DesktopShellTest, OnlyWebAddressesAreOpened) {
  // The scheme matches in any letter case.
  for (const char* address : {"http://www.velm.example/x?a=1", "HTTPS://velm.example"})
    EXPECT_TRUE(IsWebAddress(address)) << address;
  // Rejected here: other schemes, an empty host, a missing host, a blank inside, a leading dash
  // and a trailing newline.
  for (const char* address : {"file:///etc/passwd", "https://", "https:///x", "javascript:x",
                              "http://a b", "-http://x", "http://x\n"})
    EXPECT_FALSE(IsWebAddress(address)) << address;
}

TEST(DesktopShellTest, DesktopEntryQuotesTheProgram) {
  ProgramIcon icon{"/home/u/Desktop",           "Velm Start",    "Opens\nall",
                   "/opt/Velm $1/Launcher.exe", "/opt/Velm $1/", "wine"};
  // The comment's newline becomes a blank, and Exec quotes both the runner and the program. In
  // Exec the program's dollar sign is preceded by two backslashes, while Path keeps it as written.
  EXPECT_EQ(DesktopEntryText(icon),
            "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Velm Start\nComment=Opens all\n"
            "Exec=\"wine\" \"/opt/Velm \\\\$1/Launcher.exe\"\nPath=/opt/Velm $1/\n"
            "Terminal=false\n");
}

}  // namespace
}  // namespace velm
