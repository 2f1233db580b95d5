/*
 * Checks the download planner. PlanDownloadStep turns a step number into a plan for one file of
 * the list, where step 2i fetches file i and step 2i+1 fetches its digest file. The plan says
 * whether to skip the step, which action to track, the address and the local path. Inputs builds
 * one shared PlanInputs with a fixed server prefix, page and folder callbacks, the offer accepted
 * and every component selected, and each table row then varies it. SCOPED_TRACE names the row that
 * fails.
 */
#include "app/download_plan.h"

#include <gtest/gtest.h>

#include "app/controller_constants.h"

namespace velm {
namespace {

// The local and the remote name start equal, so a row that tests renaming sets remoteFileName on
// its own.
FileEntry File(const std::string& name) {
  FileEntry file;
  file.name = name;
  file.remoteFileName = name;
  return file;
}

PlanInputs Inputs(int run_mode) {
  PlanInputs in;
  in.run_mode = run_mode;
  in.current_gm_id = "run";
  in.server_prefix = "http://dl";
  // The download page appends the id, and the partner page resolves only "offerhub"; any other
  // name gives "".
  in.download_page = [](const std::string& id) { return "http://maker/page?id=" + id; };
  in.partner_page = [](const std::string& name) {
    return name == "offerhub" ? std::string("http://partner/get") : std::string();
  };
  // The plans add "/Files/" to this folder, e.g. "/w/run/Files/b.bin".
  in.working_folder = [](const std::string& gm) { return "/w/" + gm; };
  in.page.offer_accepted = true;
  in.page.selections.components.fill(true);
  return in;
}

// Only the last extension is replaced: "setup.x.exe" keeps ".x". A name without a dot gets ".md5"
// appended, and a trailing dot is replaced as an empty extension.
TEST(DownloadPlanTest, DigestNamesReplaceTheLastExtension) {
  EXPECT_EQ(DigestFileName("setup.x.exe"), "setup.x.md5");
  EXPECT_EQ(DigestFileName("README"), "README.md5");
  EXPECT_EQ(DigestFileName("a."), "a.md5");
}

TEST(DownloadPlanTest, SkipRules) {
  // Six entries give steps 0 to 11, so step 12 falls past the list.
  std::vector<FileEntry> files(6, File("x"));
  files[0] = File("Setup.exe");
  files[1] = File("setup.EXE");  // a duplicate, ignoring case
  files[2] = File("licence.txt");
  files[2].eula = true;
  files[3] = File("offer.exe");
  files[3].offerName = "Offer";
  files[3].offerId = 7;
  files[4] = File("theme.pak");
  files[4].themePack2 = true;
  files[5] = File("mixer.exe");
  files[5].audioMixer = true;
  files[5].immediate = true;

  // One declined variant, in confirmed mode with the offer and component 1 refused, serves every
  // row marked `declined`.
  PlanInputs confirmed = Inputs(kRunModeConfirmed);
  confirmed.page.offer_accepted = false;
  confirmed.page.selections.components[1] = false;  // ThemePack2

  struct Case {
    int step;
    int run_mode;
    bool declined;  // use `confirmed` with the offer and ThemePack2 declined
    bool skip;
    const char* track;
  } cases[] = {
      {0, kRunModeAutomatic, false, false, ""},
      {2, kRunModeAutomatic, false, true, "FileDuplicateFileSkipped"},
      {3, kRunModeAutomatic, false, true, ""},  // the odd step skips silently
      {4, kRunModeAutomatic, false, true, ""},  // eula
      {6, kRunModeAutomatic, false, false, ""},
      {6, kRunModeConfirmed, false, false, "DownloadStartOptionalOffer7"},
      {6, kRunModeConfirmed, true, true, "DownloadSkippedOptionalOffer7"},
      {7, kRunModeConfirmed, true, true, ""},
      {8, kRunModeConfirmed, false, false, "DownloadStartThemePack2-4"},
      {8, kRunModeConfirmed, true, true, "DownloadSkippedThemePack2-4"},
      {10, kRunModeConfirmed, false, false, "DownloadStartAudioMixer5"},
      {0, kRunModeInteractive, false, true, ""},  // not immediate: waits for the page
      {10, kRunModeInteractive, false, false, ""},
      {12, kRunModeAutomatic, false, true, ""},  // past the list
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "step " << c.step << " mode " << c.run_mode);
    // Declined rows take `confirmed` whatever their run_mode column says, so that column only
    // labels the trace.
    PlanInputs in = c.declined ? confirmed : Inputs(c.run_mode);
    const StepPlan plan = PlanDownloadStep(files, c.step, in);
    // `plan.why` is printed so that a failing row shows the planner's reason.
    EXPECT_EQ(plan.skip, c.skip) << plan.why;
    EXPECT_EQ(plan.track, c.track);
  }
  // With the offer refused the offer file is not selected. With the default inputs, which accept
  // the offer, it is.
  EXPECT_FALSE(FileSelected(files[3], confirmed));
  EXPECT_TRUE(FileSelected(files[3], Inputs(kRunModeAutomatic)));
}

TEST(DownloadPlanTest, AddressAndLocalNames) {
  FileEntry plain = File("a.bin");
  plain.owningGmId = "part";
  FileEntry page = File("b.bin");
  page.downloadId = "42";
  page.externalUrl = "http://ext/b";  // the download page comes first
  FileEntry partner = File("c.exe");
  partner.specialUrl = "offerhub";
  FileEntry external = File("d.bin");
  external.externalUrl = "http://ext/d";
  FileEntry with_md5 = File("e.bin");
  with_md5.md5 = "0123456789abcdef0123456789abcdef";
  FileEntry renamed = File("f.bin");
  renamed.remoteFileName = "f-1.2.bin";
  // Step pairs in order: plain 0–1, page 2–3, partner 4–5, external 6–7, with_md5 8–9, renamed
  // 10–11.
  const std::vector<FileEntry> files = {plain, page, partner, external, with_md5, renamed};

  struct Case {
    int step;
    bool skip;
    const char* url;
    const char* path;
  } cases[] = {
      {0, false, "http://dl/stubinfo/part/files/a.bin", "/w/part/Files/a.bin"},
      {1, false, "http://dl/stubinfo/part/files/a.md5", "/w/part/Files/a.md5"},
      {2, false, "http://maker/page?id=42", "/w/run/Files/b.bin"},
      {3, true, "", ""},
      {4, false, "http://partner/get", "/w/run/Files/c.exe"},
      {5, true, "", ""},
      {6, false, "http://ext/d", "/w/run/Files/d.bin"},
      {7, true, "", ""},
      {9, true, "", ""},  // the digest is in the configuration
      {10, false, "http://dl/stubinfo/run/files/f-1.2.bin", "/w/run/Files/f.bin"},
      {11, false, "http://dl/stubinfo/run/files/f-1.2.md5", "/w/run/Files/f.md5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    const StepPlan plan = PlanDownloadStep(files, c.step, Inputs(kRunModeAutomatic));
    EXPECT_EQ(plan.skip, c.skip) << plan.why;
    EXPECT_EQ(plan.url, c.url);
    EXPECT_EQ(plan.local_path, c.path);
    // The digest flag is set only on odd steps that are not skipped.
    EXPECT_EQ(plan.digest, !c.skip && c.step % 2 == 1);
  }

  // A download folder of the user's choice takes the data file as ".partial"; its digest file
  // stays in the working folder.
  PlanInputs chosen = Inputs(kRunModeAutomatic);
  chosen.page.download_folder = "/home/u/Downloads";
  // A chosen folder is used as given rather than with "/Files", and the data file gets ".partial"
  // appended. The digest at step 1 still goes to the owning GM's working folder.
  EXPECT_EQ(PlanDownloadStep(files, 0, chosen).local_path, "/home/u/Downloads/a.bin.partial");
  EXPECT_EQ(PlanDownloadStep(files, 1, chosen).local_path, "/w/part/Files/a.md5");
}

// These cases accept absolute folders below /home, /srv, /var/tmp and /mnt, with or without a
// trailing slash. They refuse an empty name, a relative name, the root in either spelling, folders
// below /etc, /usr, /var/lib and /proc, and a path that climbs out with "..".
TEST(DownloadPlanTest, DownloadFolderNames) {
  for (const char* good : {"/home/u/Downloads", "/srv/velm/", "/var/tmp/velm", "/mnt/data"})
    EXPECT_TRUE(CheckDownloadFolderName(good).ok()) << good;
  for (const char* bad : {"", "Downloads", "/", "//", "/etc/velm", "/usr", "/var/lib/x",
                          "/home/u/../../etc", "/proc/self"})
    EXPECT_FALSE(CheckDownloadFolderName(bad).ok()) << bad;
}

}  // namespace
}  // namespace velm
