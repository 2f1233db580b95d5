/*
 * Tests CAppDataForGui, the data object that a setup page reads as JSON and drives with named
 * commands. The fixture builds each object over fake known folders, folder prompts and page data
 * sources, and over a controller that records window messages. A test may also pass a MessageLoop
 * for the final-mode wait. The tests cover the JSON text, the starting mode of each page kind and
 * when the modified flag rises. They also cover what each command answers and stores, which
 * commands reach the controller, the folder choosers, load reports and waiting for the page's
 * answer in a final mode.
 */
#include "ui/app_data_for_gui.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/fake/recording_message_target.h"
#include "platform/message_loop.h"
#include "platform/window_messages.h"
#include "ui/fake/fake_page_services.h"
#include "ui/fake/scoped_interface_language.h"

namespace velm {
namespace {

class AppDataForGuiTest : public ::testing::Test {
 protected:
  // The downloads folder set here is what SetDownloadOnly("true") copies into DownloadInFolder, as
  // CommandTable expects.
  AppDataForGuiTest() { folders_.folders[KnownFolder::kDownloads] = "/home/u/Downloads"; }

  // Each call builds a new object over the same fakes and the same controller_, so messages from
  // several objects in one test land in one record.
  std::unique_ptr<CAppDataForGui> Make(bool local_page = false, MessageLoop* loop = nullptr) {
    CAppDataForGui::Services services;
    services.folders = &folders_;
    services.prompts = &prompts_;
    services.sources = &sources_;
    services.loop = loop;
    return std::make_unique<CAppDataForGui>(&controller_, local_page, std::move(services));
  }

  // Keeps each message posted or sent to it, with wparam, lparam and whether it was sent, for the
  // tests to read back.
  RecordingMessageTarget controller_;
  FakeKnownFolders folders_;
  FakeFolderPrompts prompts_;
  FakePageDataSources sources_;
};

TEST_F(AppDataForGuiTest, PageDataTextOfANewObject) {
  // The Culture and Language values in the expected text follow this interface language.
  ScopedInterfaceLanguage english(0x0409);
  // Choice and Case in the JSON come from the page data sources, not from setters on the object.
  sources_.choice = "Free";
  sources_.case_name = "Default";
  auto data = Make();
  data->SetGmId("TEST");
  data->SetProductName("Velm \"Suite\" \xC3\xA9");
  // The selected feature gets Selected and Visible members but no SizeMB member, while the page's
  // fixed components appear with zeros.
  data->SelectFeatures({"discwriterApp"});
  // String members come first, then numbers, each group sorted by name in byte order, so
  // capitalized names precede lower-case ones and the text does not depend on the order of the
  // setter calls.
  EXPECT_EQ(
      data->AppInfoJSON(),
      "{\"Case\":\"Default\",\"Choice\":\"Free\",\"CountryCode\":\"49\",\"Culture\":\"en-US\","
      "\"DialogButtoOkText\":\"\",\"DialogButtonCancelText\":\"\",\"DialogCheckboxText\":\"\","
      "\"DialogHeader\":\"\",\"DialogText\":\"\",\"DownloadInFolder\":\"\","
      "\"EmailSourceId\":\"\",\"GMID\":\"TEST\",\"Language\":\"ENU\",\"Mode\":\"Initial\","
      "\"OptionalOfferEulaUrl\":\"\",\"OptionalOfferName\":\"\","
      "\"ProductName\":\"Velm \\\"Suite\\\" \\u00e9\",\"ProgressMessage\":\"\","
      "\"SetupInFolder\":\"\",\"Version\":\"1.13.0.1\","
      "\"AskForEmail\":0,\"CancelPossible\":1,\"CreateDesktopShortcut\":1,\"DialogResult\":0,"
      "\"EulaAccepted\":0,\"HadInvisibleInstallation\":0,\"HadStepsInstallation\":0,"
      "\"IeVersion\":0,\"InstallOptionalOffer\":0,\"MonthlyCheckForUpdates\":1,"
      "\"OpenFilesWithVelm\":1,\"OptionalOfferAvailable\":0,\"OptionalOfferEulaAccepted\":0,"
      "\"ProgressPercent\":0,\"SaveCopyInDownloads\":0,\"SendMailAccepted\":0,"
      "\"StartsApplicationWhenFinished\":0,\"TrackingAllowed\":1,\"VisibleInstallation\":1,"
      "\"audioEditorSelected\":0,\"audioEditorSizeMB\":0,\"audioEditorVisible\":0,"
      "\"audioMixerSelected\":0,\"audioMixerSizeMB\":0,\"audioMixerVisible\":0,"
      "\"discwriterAppSelected\":1,\"discwriterAppVisible\":1,"
      "\"extraLabelDesignerSelected\":0,\"extraLabelDesignerSizeMB\":0,"
      "\"extraLabelDesignerVisible\":0,"
      "\"isPanoViewerSelected\":0,\"isPanoViewerSizeMB\":0,\"isPanoViewerVisible\":0,"
      "\"optionalOfferSizeMB\":0,"
      "\"pcTunerSelected\":0,\"pcTunerSizeMB\":0,\"pcTunerVisible\":0,"
      "\"themePack2Selected\":0,\"themePack2SizeMB\":0,\"themePack2Visible\":0,"
      "\"themePack3Selected\":0,\"themePack3SizeMB\":0,\"themePack3Visible\":0,"
      "\"themePackSelected\":0,\"themePackSizeMB\":0,\"themePackVisible\":0,"
      "\"youtubeReachable\":1}");
}

// A page must not show download progress before anything was asked for: the remote page
// starts in "Initial", the local page in "CheckLocalOrWeb".
TEST_F(AppDataForGuiTest, StartingModes) {
  EXPECT_EQ(Make(false)->Mode(), kPageModeInitial);
  EXPECT_EQ(Make(true)->Mode(), kPageModeCheckLocalOrWeb);
}

TEST_F(AppDataForGuiTest, ModeTexts) {
  auto data = Make();
  // Numbers with no name, here 5, 10 and -1, are written as Unknown.
  const std::pair<int, const char*> kModes[] = {
      {0, "Initial"},
      {1, "Download"},
      {2, "License"},
      {3, "Installation"},
      {4, "Dialog"},
      {5, "Unknown"},
      {6, "InstallationFinished"},
      {7, "InstallationFailed"},
      {8, "CheckLocalOrWeb"},
      {9, "DownloadFinished"},
      {10, "Unknown"},
      {-1, "Unknown"},
  };
  for (const auto& [mode, text] : kModes) {
    data->SetMode(mode);
    EXPECT_NE(data->AppInfoJSON().find(std::string("\"Mode\":\"") + text + "\""), std::string::npos)
        << mode;
  }
  // With download-only set, the text reports the mode as DownloadOnly although License was the
  // mode set.
  data->SetMode(kPageModeLicense);
  data->OnPageMessage("Stub", "SetDownloadOnly", "true");
  EXPECT_NE(data->AppInfoJSON().find("\"Mode\":\"DownloadOnly\""), std::string::npos);
}

TEST_F(AppDataForGuiTest, ModifiedFlagFollowsChangesNotWrites) {
  auto data = Make();
  // IsModified answers kMessageOk while the flag is raised and kMessageUndefinedError while it is
  // clear.
  auto is_modified = [&] { return data->OnPageMessage("Stub", "IsModified", ""); };
  EXPECT_EQ(is_modified(), kMessageOk);  // a new page reads the data at once
  EXPECT_EQ(data->OnPageMessage("Stub", "ResetModified", ""), kMessageOk);
  EXPECT_EQ(is_modified(), kMessageUndefinedError);

  // Setting the current value changes nothing.
  data->SetCancelPossible(true);
  data->SetProgressMessage("");
  data->SetMode(kPageModeInitial);
  data->SelectFeatures({"discwriterApp", "converterApp"});  // never raises the flag
  data->DeselectFeature("medialibApp");                     // not present
  EXPECT_EQ(is_modified(), kMessageUndefinedError);

  // Page commands store without raising the flag.
  EXPECT_EQ(data->OnPageMessage("Stub", "EulaAccepted", "true"), kMessageOk);
  EXPECT_EQ(data->OnPageMessage("Stub", "SetupInFolder", "/opt/velm"), kMessageOk);
  EXPECT_EQ(data->OnPageMessage("Stub", "SelectconverterApp", "false"), kMessageOk);
  EXPECT_EQ(data->OnPageMessage("Stub", "Continue", ""), kMessageOk);
  EXPECT_EQ(is_modified(), kMessageUndefinedError);

  // Each entry changes a stored value, so each must raise the flag. SetDownloadOnly raises it even
  // with "false", unlike the page commands above.
  const std::pair<const char*, std::function<void()>> kChanges[] = {
      {"string setter", [&] { data->SetProgressMessage("Downloading"); }},
      {"int setter", [&] { data->SetProgressPercent(40); }},
      {"component setter", [&] { data->SetComponentSizeMB(PageComponent::kPcTuner, 12); }},
      {"deselect a selected feature", [&] { data->DeselectFeature("discwriterApp"); }},
      {"SetDownloadOnly false", [&] { data->OnPageMessage("Stub", "SetDownloadOnly", "false"); }},
  };
  for (const auto& [what, change] : kChanges) {
    // Clearing before each change makes every entry prove on its own that it raises the flag.
    data->ResetModified();
    change();
    EXPECT_EQ(is_modified(), kMessageOk) << what;
  }
}

// Clearing VisibleInstallation raises the flag and sets HadInvisibleInstallation, which stays set
// after the installation is made visible again. Setting true while already true leaves the flag
// down.
TEST_F(AppDataForGuiTest, ClearingVisibleInstallationRecordsItOnce) {
  auto data = Make();
  data->ResetModified();
  data->SetVisibleInstallation(false);
  EXPECT_TRUE(data->IsModified());
  EXPECT_TRUE(data->HadInvisibleInstallation());
  data->SetVisibleInstallation(true);
  EXPECT_TRUE(data->HadInvisibleInstallation());
  data->ResetModified();
  data->SetVisibleInstallation(true);
  EXPECT_FALSE(data->IsModified());
}

// Each command with its parameter, the result it answers and its effect.
TEST_F(AppDataForGuiTest, CommandTable) {
  // check runs on the object after the command. When it is null, only the answer is compared.
  struct Case {
    const char* message;
    const char* parameter;
    uint32_t result;
    std::function<void(CAppDataForGui&)> check;
  };
  // Boolean commands accept only the exact text "true", so "True", "1" and an empty text all store
  // false. DialogResult stores 1 for "OK" and 2 for any other text, "ok" included, and
  // DownloadGoBack stores 4. Select commands for a feature the object lacks answer kMessageUnknown
  // and add nothing, and command names match case-sensitively.
  const Case kCases[] = {
      {"TrackingAllowed", "false", kMessageOk,
       [](CAppDataForGui& d) { EXPECT_FALSE(d.TrackingAllowed()); }},
      {"InstallOptionalOffer", "true", kMessageOk,
       [](CAppDataForGui& d) { EXPECT_TRUE(d.InstallOptionalOffer()); }},
      {"CreateDesktopShortcut", "True", kMessageOk,  // only "true" is true
       [](CAppDataForGui& d) { EXPECT_FALSE(d.CreateDesktopShortcut()); }},
      {"MonthlyCheckForUpdates", "1", kMessageOk,
       [](CAppDataForGui& d) { EXPECT_FALSE(d.MonthlyCheckForUpdates()); }},
      {"OpenFilesWithVelm", "", kMessageOk,
       [](CAppDataForGui& d) { EXPECT_FALSE(d.OpenFilesWithVelm()); }},
      {"SendMailAccepted", "true", kMessageOk,
       [](CAppDataForGui& d) { EXPECT_TRUE(d.SendMailAccepted()); }},
      {"DialogResult", "OK", kMessageOk, [](CAppDataForGui& d) { EXPECT_EQ(d.DialogResult(), 1); }},
      {"DialogResult", "Cancel", kMessageOk,
       [](CAppDataForGui& d) { EXPECT_EQ(d.DialogResult(), 2); }},
      {"DialogResult", "ok", kMessageOk, [](CAppDataForGui& d) { EXPECT_EQ(d.DialogResult(), 2); }},
      {"DownloadGoBack", "", kMessageOk, [](CAppDataForGui& d) { EXPECT_EQ(d.DialogResult(), 4); }},
      {"DownloadInFolder", "/data/dl", kMessageOk,
       [](CAppDataForGui& d) { EXPECT_EQ(d.DownloadInFolder(), "/data/dl"); }},
      {"OptionalOfferEulaAccepted", "true", kMessageOk,
       [](CAppDataForGui& d) { EXPECT_TRUE(d.OptionalOfferEulaAccepted()); }},
      {"SaveCopyInDownloads", "true", kMessageOk,
       [](CAppDataForGui& d) { EXPECT_TRUE(d.SaveCopyInDownloads()); }},
      {"SelectthemePack2", "true", kMessageOk,
       [](CAppDataForGui& d) { EXPECT_TRUE(d.ComponentSelected(PageComponent::kThemePack2)); }},
      {"SelectPanoViewer", "true", kMessageOk,
       [](CAppDataForGui& d) { EXPECT_TRUE(d.ComponentSelected(PageComponent::kPanoViewer)); }},
      {"SkipLastSteps", "true", kMessageOk,
       [](CAppDataForGui& d) { EXPECT_TRUE(d.SkipLastSteps()); }},
      {"SetDownloadOnly", "true", kMessageOk,
       [](CAppDataForGui& d) {
         // True replaces the download folder with the known downloads folder from the fixture and
         // raises the flag.
         EXPECT_TRUE(d.DownloadOnly());
         EXPECT_EQ(d.DownloadInFolder(), "/home/u/Downloads");
         EXPECT_TRUE(d.IsModified());
       }},
      {"SetDownloadOnly", "false", kMessageOk,
       [](CAppDataForGui& d) {
         // False brings back the folder held before download-only, here "/prior" from the loop
         // below.
         EXPECT_FALSE(d.DownloadOnly());
         EXPECT_EQ(d.DownloadInFolder(), "/prior");
         EXPECT_TRUE(d.IsModified());
       }},
      {"SelectdiscwriterApp", "false", kMessageOk,
       [](CAppDataForGui& d) { EXPECT_EQ(d.FeatureValue("discwriterApp"), 0); }},
      {"SelectmedialibApp", "true", kMessageUnknown,
       [](CAppDataForGui& d) { EXPECT_FALSE(d.HasFeature("medialibApp")); }},
      {"Select", "true", kMessageUnknown, nullptr},
      {"isModified", "", kMessageUnknown, nullptr},
      {"", "", kMessageUnknown, nullptr},
      {"IAM_SET_KSWITCH", "", kMessageUnknown, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.message) + " " + c.parameter);
    auto data = Make();
    // Each case starts from a new object with a prior download folder, two selected features and a
    // cleared flag.
    data->SetDownloadInFolder("/prior");
    data->SelectFeatures({"discwriterApp", "converterApp"});
    data->ResetModified();
    EXPECT_EQ(data->OnPageMessage("Stub", c.message, c.parameter), c.result);
    if (c.check)
      c.check(*data);
    // Among these commands only SetDownloadOnly raises the flag.
    if (std::string(c.message) != "SetDownloadOnly") {
      EXPECT_FALSE(data->IsModified());
    }
    // controller_ is shared by every case, so an empty record proves that no command in the table
    // reached the controller.
    EXPECT_TRUE(controller_.messages().empty());
  }
}

// The commands that reach the controller window, posted or sent, with their numbers.
TEST_F(AppDataForGuiTest, CommandsForTheController) {
  // sent tells a sent message from a posted one.
  struct Case {
    const char* message;
    const char* parameter;
    uint32_t number;
    uintptr_t wparam;
    intptr_t lparam;
    bool sent;
  };
  // ControlSize reads "width;height", ignoring blanks and a trailing "px". A lone number serves
  // for both, text that is not a number gives 0, and signs are read. 99999999999 stops at
  // 2147483647. Cancel is posted, while Install and Download both send the install button command.
  const Case kCases[] = {
      {"TrackingSettingFinal", "", WM_TRACKING_SETTING_FINAL, 0, 0, true},
      {"Cancel", "", WM_COMMAND, IDC_BTN_CANCEL, 0, false},
      {"Install", "", WM_COMMAND, IDC_BTN_INSTALL, 0, true},
      {"Download", "", WM_COMMAND, IDC_BTN_INSTALL, 0, true},
      {"ControlSize", "800;600", WM_PAGE_CONTROL_SIZE, 800, 600, false},
      {"ControlCenterAndSize", " 990; 760px", WM_PAGE_CONTROL_CENTER_AND_SIZE, 990, 760, false},
      {"ControlSize", "800", WM_PAGE_CONTROL_SIZE, 800, 800, false},
      {"ControlSize", "wide;", WM_PAGE_CONTROL_SIZE, 0, 0, false},
      {"ControlSize", "-5;+7", WM_PAGE_CONTROL_SIZE, static_cast<uintptr_t>(-5), 7, false},
      {"ControlSize", "99999999999;1", WM_PAGE_CONTROL_SIZE, 2147483647, 1, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.message) + " " + c.parameter);
    RecordingMessageTarget controller;
    // No services are given: these commands need only the controller.
    CAppDataForGui data(&controller, false, {});
    EXPECT_EQ(data.OnPageMessage("Stub", c.message, c.parameter), kMessageOk);
    const auto messages = controller.messages();
    // Each command produces exactly one message.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].message, c.number);
    EXPECT_EQ(messages[0].wparam, c.wparam);
    EXPECT_EQ(messages[0].lparam, c.lparam);
    EXPECT_EQ(messages[0].sent, c.sent);
  }
}

// CheckOutOfSpace sends WM_PAGE_CHECK_OUT_OF_SPACE and maps the controller's answer: 0 gives
// kMessageOk, 1 gives kMessageUndefinedError.
TEST_F(AppDataForGuiTest, CheckOutOfSpaceAnswersWithTheController) {
  auto data = Make();
  intptr_t answer = 1;
  // The controller's handler reads the page's choices back while the send is in progress.
  std::string folder_seen;
  controller_.set_on_send([&](uint32_t message, uintptr_t, intptr_t) -> intptr_t {
    EXPECT_EQ(message, WM_PAGE_CHECK_OUT_OF_SPACE);
    folder_seen = data->SetupInFolder();
    return answer;
  });
  data->OnPageMessage("Stub", "SetupInFolder", "/opt/velm");
  EXPECT_EQ(data->OnPageMessage("Stub", "CheckOutOfSpace", ""), kMessageUndefinedError);
  // The setup folder stored by the earlier command is readable from inside the controller's
  // handler.
  EXPECT_EQ(folder_seen, "/opt/velm");
  answer = 0;
  EXPECT_EQ(data->OnPageMessage("Stub", "CheckOutOfSpace", ""), kMessageOk);
}

// Folder choosers open a prompt and store its answer through the setters, so the flag rises only
// when the folder actually changes, and a cancelled prompt keeps the folder.
TEST_F(AppDataForGuiTest, FolderChoosersGoThroughTheSetters) {
  ScopedInterfaceLanguage german(0x0407);
  auto data = Make();
  data->SetSetupInFolder("/opt/velm");
  data->SetDownloadInFolder("/home/u/dl");
  // The prompts answer in order: cancelled, a new setup folder, then the download folder that is
  // already set.
  prompts_.answers = {std::nullopt, "/srv/velm", "/home/u/dl"};

  data->ResetModified();
  EXPECT_EQ(data->OnPageMessage("Stub", "ChooseSetupFolder", ""), kMessageOk);  // cancelled
  EXPECT_EQ(data->SetupInFolder(), "/opt/velm");
  EXPECT_FALSE(data->IsModified());

  EXPECT_EQ(data->OnPageMessage("Stub", "ChooseSetupFolder", ""), kMessageOk);
  EXPECT_EQ(data->SetupInFolder(), "/srv/velm");
  EXPECT_TRUE(data->IsModified());

  data->ResetModified();
  EXPECT_EQ(data->OnPageMessage("Stub", "ChooseDownloadFolder", ""), kMessageOk);
  EXPECT_FALSE(data->IsModified());  // the same folder again

  ASSERT_EQ(prompts_.requests.size(), 3u);
  EXPECT_EQ(prompts_.requests[0].title, "Installieren nach:");  // translated

  // The prompt opens at the current folder, and only the download chooser asks for an edit box.
  EXPECT_EQ(prompts_.requests[0].initial_folder, "/opt/velm");
  EXPECT_FALSE(prompts_.requests[0].edit_box);
  EXPECT_EQ(prompts_.requests[2].title, "Download in");
  EXPECT_EQ(prompts_.requests[2].initial_folder, "/home/u/dl");
  EXPECT_TRUE(prompts_.requests[2].edit_box);
}

TEST_F(AppDataForGuiTest, OnlyTheRemotePageReportsItsLoadOncePerReload) {
  auto remote = Make();
  // The first load is reported with wparam 1 for this URL. The next two loads are not reported
  // until ClearPageLoadReported, after which the load with an empty URL is reported with wparam 0.
  remote->OnPageLoaded("Stub", "https://pages.example.com/eng/stuptr.php?a=1", true);
  remote->OnPageLoaded("Stub", "https://pages.example.com/page.php", false);
  remote->OnPageLoaded("Stub", "https://pages.example.com/page.php", true);
  remote->ClearPageLoadReported();
  remote->OnPageLoaded("Stub", "", true);
  auto local = Make(/*local_page=*/true);
  // The local page's load reaches the controller not at all, which leaves two messages in total.
  local->OnPageLoaded("StubLocal", "file:///x/index.html", true);

  const auto messages = controller_.messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].message, WM_RELOAD_ONLINE_PAGE);
  EXPECT_EQ(messages[0].wparam, 1u);  // failed
  EXPECT_FALSE(messages[0].sent);
  EXPECT_EQ(messages[1].wparam, 0u);
}

// WaitForPageInFinalMode runs the loop in a final mode until the page answers or a quit arrives.
// Success picks InstallationFinished, or DownloadFinished when download-only; failure picks
// InstallationFailed even when download-only. The result is the stored dialog result, 2 after a
// quit.
TEST_F(AppDataForGuiTest, FinalModeWaitEndsOnThePagesAnswerOrOnQuit) {
  struct Case {
    const char* name;
    bool succeeded;
    bool download_only;
    const char* page_message;  // null: the quit message arrives instead
    int expected_mode_during;
    int expected_result;
  };
  const Case kCases[] = {
      {"installed", true, false, "Continue", kPageModeInstallationFinished, 1},
      {"downloaded only", true, true, "DownloadGoBack", kPageModeDownloadFinished, 4},
      {"failed", false, true, "DialogResult", kPageModeInstallationFailed, 2},
      {"quit", true, false, nullptr, kPageModeInstallationFinished, 2},
  };
  // A private message number that the page window posts to itself to poll.
  constexpr uint32_t kPoll = WM_USER + 500;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    MessageLoop loop;
    auto data = Make(false, &loop);
    data->SetMode(kPageModeInstallation);
    data->SetDownloadOnly(c.download_only);
    // The page polls twice without answering, then answers (or the program is told to quit).
    int polls = 0;
    int mode_during = -1;
    // Each poll records the mode in force. The third poll either sends the page's command or posts
    // a quit with code 7.
    Window page(loop, [&](uint32_t, uintptr_t, intptr_t) -> intptr_t {
      mode_during = data->Mode();
      if (++polls < 3) {
        page.Post(kPoll, 0, 0);
      } else if (c.page_message != nullptr) {
        data->OnPageMessage("Stub", c.page_message, "");
      } else {
        loop.PostQuitMessage(7);
      }
      return 0;
    });
    page.Post(kPoll, 0, 0);
    EXPECT_EQ(data->WaitForPageInFinalMode(c.succeeded), c.expected_result);
    EXPECT_EQ(polls, 3);
    EXPECT_EQ(mode_during, c.expected_mode_during);
    // The mode from before the wait is restored afterwards.
    EXPECT_EQ(data->Mode(), kPageModeInstallation);
    // The quit is left for the outer loop.
    if (c.page_message == nullptr) {
      // The wait leaves the quit in the queue, so the next Run returns its code.
      EXPECT_EQ(loop.Run(), 7);
    }
  }
}

// An answer given before the wait is used at once: the loop serves no message, and DialogResult
// "OK" yields kDialogResultOk.
TEST_F(AppDataForGuiTest, FinalModeWaitDoesNotWaitForAnAnswerGivenBefore) {
  MessageLoop loop;
  auto data = Make(false, &loop);
  data->OnPageMessage("Stub", "DialogResult", "OK");
  Window other(loop, [](uint32_t, uintptr_t, intptr_t) -> intptr_t {
    ADD_FAILURE() << "no message is served when the page has answered already";
    return 0;
  });
  other.Post(WM_USER + 500, 0, 0);
  EXPECT_EQ(data->WaitForPageInFinalMode(true), kDialogResultOk);
  other.Destroy();
}

}  // namespace
}  // namespace velm
