/*
 * Drives PageExternal only through Dispatch, as the page's script would, with a fixture whose data
 * object is the callback, whose registry lives in a temporary folder, and whose host, data sources
 * and controller are fakes that record what they are asked. Call fails the test on any refused
 * call and returns the raw answer text; DecodeJsonString turns a string-literal answer back into
 * the text the script sees. The tests then compare host actions, controller messages, registry
 * values and the data object's state with what each call should cause.
 */
#include "ui/page_external.h"

#include <gtest/gtest.h>

#include "media/fake/gated_media_source.h"
#include "media/system_media_source.h"
#include "platform/fake/recording_message_target.h"
#include "platform/message_loop.h"
#include "platform/platform_factory.h"
#include "platform/strings.h"
#include "platform/window_messages.h"
#include "support/temp_dir.h"
#include "ui/app_data_for_gui.h"
#include "ui/fake/fake_page_services.h"
#include "ui/kill_switch.h"
#include "ui/page_constants.h"

namespace velm {
namespace {

// The text inside a JSON string literal the way the page's script sees it.
std::string DecodeJsonString(const std::string& literal) {
  // Reuses the argument reader by wrapping the literal in brackets, so escapes decode exactly as
  // page arguments do; an answer that is no single string gives a marker text no expectation
  // matches.
  StatusOr<std::vector<PageArgument>> parsed = ParsePageArguments("[" + literal + "]");
  EXPECT_TRUE(parsed.ok()) << literal;
  if (!parsed.ok() || parsed->size() != 1)
    return "<not a JSON string>";
  const auto* text = std::get_if<std::string>(&(*parsed)[0]);
  return text != nullptr ? *text : "<not a JSON string>";
}

class PageExternalTest : public ::testing::Test {
 protected:
  // Each initializer uses only members declared above it: registry_ needs temp_, data_ needs
  // controller_, sources_ and loop_, and external_ needs host_, data_ and registry_. The policy
  // allows the one https origin only.
  PageExternalTest()
      : registry_(CreateRegistryStore(temp_.Child("registry"), temp_.Child("autostart"))),
        data_(&controller_, false, Services()),
        external_(kRemotePageWindowName,
                  &host_,
                  &data_,
                  registry_.get(),
                  PageAddressPolicy({"https://pages.example.com"})) {}

  CAppDataForGui::Services Services() {
    CAppDataForGui::Services services;
    services.sources = &sources_;
    services.loop = &loop_;
    return services;
  }

  // What the page's script gets back; a failed call fails the test.
  std::string Call(const std::string& method, const std::string& arguments = "[]") {
    StatusOr<std::string> result = external_.Dispatch(method, arguments);
    EXPECT_TRUE(result.ok()) << method << " " << arguments << ": " << result.status().message();
    return result.ok() ? *result : "<error>";
  }

  // Members are built in this order and destroyed in reverse, so external_ goes first and temp_
  // last; moving a member above one it uses would hand it an unbuilt object.
  testing::ScopedTempDir temp_;
  std::unique_ptr<RegistryStore> registry_;
  RecordingMessageTarget controller_;
  FakePageDataSources sources_;
  FakePageHost host_;
  MessageLoop loop_;
  CAppDataForGui data_;
  PageExternal external_;
};

// A page session as the local page's script runs it: poll, read, command, final screen.
TEST_F(PageExternalTest, PageSessionThroughDispatchAlone) {
  // An "IsModified" answer of 0 is kMessageOk, meaning modified, and 1 means unchanged;
  // ResetModified clears the flag until the data object changes again.
  EXPECT_EQ(Call("JS_SendMessage", R"(["IsModified",""])"), "0");
  const std::string first = DecodeJsonString(Call("JS_AppInfo"));
  // The host's numbers sort in among the data object's.
  EXPECT_EQ(first.substr(0, 18), "{\"Case\":\"\",\"Choice");
  for (const char* part : {"\"Mode\":\"Initial\"", "\"dpi\":96,\"extraLabelDesignerSelected\":0",
                           "\"heigth\":700,\"isPanoViewerSelected\":0",
                           "\"isPanoViewerVisible\":0,\"isZoomNormalized\":0,\"optional",
                           "\"width\":990,\"youtubeReachable\":1,\"zoomfactor\":100}"}) {
    EXPECT_NE(first.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(Call("JS_SendMessage", R"(["ResetModified",""])"), "0");
  EXPECT_EQ(Call("JS_SendMessage", R"(["IsModified",""])"), "1");

  // The controller moves on; the next poll sees it.
  data_.SetProgressPercent(42);
  data_.SetProgressMessage("Downloading \xC3\xA9l\xC3\xA9ments");
  EXPECT_EQ(Call("JS_SendMessage", R"(["IsModified",""])"), "0");
  const std::string second = DecodeJsonString(Call("JS_AppInfo"));
  EXPECT_NE(second.find("\"ProgressMessage\":\"Downloading \\u00e9l\\u00e9ments\""),
            std::string::npos);
  EXPECT_NE(second.find("\"ProgressPercent\":42"), std::string::npos);

  // "Download" reaches the controller as exactly one WM_COMMAND for the install button.
  EXPECT_EQ(Call("JS_SendMessage", R"(["Download",""])"), "0");
  ASSERT_EQ(controller_.messages().size(), 1u);
  EXPECT_EQ(controller_.messages()[0].message, WM_COMMAND);
  EXPECT_EQ(controller_.messages()[0].wparam, IDC_BTN_INSTALL);

  // The final screen: the page's poll timer fires while the controller waits; the page sees
  // the mode and continues.
  std::string mode_seen;
  // The window's handler stands in for the page's poll timer: while nothing has changed it posts
  // itself the same message again, and once the data object is modified it resets the flag, reads
  // the mode and answers Continue.
  Window page(loop_, [&](uint32_t, uintptr_t, intptr_t) -> intptr_t {
    if (Call("JS_SendMessage", R"(["IsModified",""])") != "0") {
      page.Post(WM_USER + 500, 0, 0);
      return 0;
    }
    Call("JS_SendMessage", R"(["ResetModified",""])");
    const std::string info = DecodeJsonString(Call("JS_AppInfo"));
    mode_seen = info.substr(info.find("\"Mode\":"), 30);
    Call("JS_SendMessage", R"(["Continue",""])");
    return 0;
  });
  // Resetting first makes the handler wait for the change SetMode brings; the test expects
  // WaitForPageInFinalMode to return kDialogResultOk after the handler's Continue, and the handler
  // to have seen InstallationFinished although SetMode was given the installation mode.
  Call("JS_SendMessage", R"(["ResetModified",""])");
  page.Post(WM_USER + 500, 0, 0);
  data_.SetMode(kPageModeInstallation);
  EXPECT_EQ(data_.WaitForPageInFinalMode(true), kDialogResultOk);
  EXPECT_EQ(mode_seen, "\"Mode\":\"InstallationFinished\",");
}

TEST_F(PageExternalTest, WithoutADataObject) {
  // Without a data object JS_AppInfo holds only the host's five numbers, in alphabetical order,
  // and IsModified answers 1.
  external_.set_callback(nullptr);
  EXPECT_EQ(DecodeJsonString(Call("JS_AppInfo")),
            "{\"dpi\":96,\"heigth\":700,\"isZoomNormalized\":0,\"width\":990,\"zoomfactor\":100}");
  EXPECT_EQ(Call("JS_SendMessage", R"(["IsModified",""])"), "1");
  // The kill-switch request alone decides the answer.
  EXPECT_EQ(Call("JS_SetProperty", R"(["{00000000-0000-0000-0000-000000000000}"])"), "false");
  EXPECT_FALSE(IsKillSwitchSet(registry_.get()));
  // The known GUID is both answered true and written, so the reader then sees the switch set.
  EXPECT_EQ(Call("JS_SetProperty", std::string("[\"") + kKillSwitchGuid + "\"]"), "true");
  EXPECT_TRUE(IsKillSwitchSet(registry_.get()));
}

TEST_F(PageExternalTest, KillSwitchWritesOnlyItsOwnValue) {
  const std::string lower = ToLowerAscii(kKillSwitchGuid);
  // With the data object set, its non-zero reply makes the answer true although the lower-case
  // GUID wrote nothing; only the exact GUID writes the value.
  EXPECT_EQ(Call("JS_SetProperty", "[\"" + lower + "\"]"), "true");  // the data object's 2
  EXPECT_FALSE(registry_->KeyExists(RegistryRoot::kCurrentUser, kKillSwitchKey));
  EXPECT_EQ(Call("JS_SetProperty", std::string("[\"") + kKillSwitchGuid + "\"]"), "true");
  EXPECT_EQ(*registry_->GetString(RegistryRoot::kCurrentUser, kKillSwitchKey, kKillSwitchValueName),
            kKillSwitchGuid);
  // The reader accepts the GUID in any letter case, nothing else.
  const std::pair<std::string, bool> kStored[] = {
      {lower, true},
      {"", false},
      {"6E0B3F52-94A1-4C7D-B8E2-1F5A07C93D46", false},
      {"{00000000-0000-0000-0000-000000000000}", false}};
  for (const auto& [text, set] : kStored) {
    ASSERT_TRUE(
        registry_->SetString(RegistryRoot::kCurrentUser, kKillSwitchKey, kKillSwitchValueName, text)
            .ok());
    EXPECT_EQ(IsKillSwitchSet(registry_.get()), set) << text;
  }
}

TEST_F(PageExternalTest, SendMessageArguments) {
  // A missing, null or empty message answers 2 without reaching a command, an unknown command
  // answers 2 from the data object, and one argument is enough for ResetModified.
  const std::pair<const char*, const char*> kCases[] = {
      {R"([])", "2"},
      {R"([null])", "2"},
      {R"(["",""])", "2"},
      {R"(["ResetModified"])", "0"},
      {R"(["NoSuchCommand","x"])", "2"},
      {R"(["DialogResult","OK"])", "0"},
  };
  for (const auto& [arguments, result] : kCases) {
    EXPECT_EQ(Call("JS_SendMessage", arguments), result) << arguments;
  }
  EXPECT_EQ(data_.DialogResult(), kDialogResultOk);

  // A parameter that is not a text is handed on as the text a script host makes of it, so a
  // truth value is set only by the text "true", and nothing is refused.
  for (const char* value : {"true", "1", "null", "\"True\"", "\"1\""}) {
    ASSERT_EQ(Call("JS_SendMessage", R"(["EulaAccepted","true"])"), "0");
    ASSERT_TRUE(data_.EulaAccepted());
    EXPECT_EQ(Call("JS_SendMessage", std::string(R"(["EulaAccepted",)") + value + "]"), "0")
        << value;
    EXPECT_FALSE(data_.EulaAccepted()) << value;
  }
}

// Calls the page sees fail, and nothing happens for them.
TEST_F(PageExternalTest, RefusedCalls) {
  // Covers unknown and wrongly cased names, too many arguments, a non-text message, non-array and
  // nested arguments, an unterminated array, trailing text, a bad escape, a raw newline, text over
  // the length limit, a text where a truth value is needed, and addresses refused by the policy or
  // by IsWebAddress.
  const std::pair<const char*, std::string> kCases[] = {
      {"JS_NoSuchMethod", "[]"},
      {"js_appinfo", "[]"},
      {"", "[]"},
      {"JS_AppInfo", "[1]"},
      {"JS_SendMessage", "[\"a\",\"b\",\"c\"]"},
      {"JS_SendMessage", "[1,\"\"]"},
      {"JS_SendMessage", "{\"m\":\"Cancel\"}"},
      {"JS_SendMessage", "[[\"Cancel\"]]"},
      {"JS_SendMessage", "[\"Cancel\""},
      {"JS_SendMessage", "[\"Cancel\",\"\"] x"},
      {"JS_SendMessage", "[\"Can\\qcel\"]"},
      {"JS_SendMessage", "[\"Cancel\n\"]"},
      {"JS_SendMessage",
       "[\"Cancel\"," + std::string("\"") + std::string(kMaxPageArgumentsBytes, 'x') + "\"]"},
      {"JS_SetDisplayScrollBars", "[]"},
      {"JS_SetDisplayScrollBars", "[\"true\"]"},
      {"JS_NavigateURL", "[\"https://evil.test/\"]"},
      {"JS_NavigateURL", "[\"file:///etc/passwd\"]"},
      {"JS_ShowFullScreen", "[\"http://pages.example.com/\"]"},
      {"JS_OpenBrowser", "[\"file:///etc/passwd\"]"},
      {"JS_OpenBrowser", "[\"javascript:alert(1)\"]"},
      {"JS_OpenBrowser", "[\"/usr/bin/xterm\"]"},
  };
  for (const auto& [method, arguments] : kCases) {
    const StatusOr<std::string> result = external_.Dispatch(method, arguments);
    EXPECT_FALSE(result.ok()) << method << " " << arguments.substr(0, 60);
  }
  // A refused call must not have touched the host or sent the controller anything.
  EXPECT_TRUE(host_.actions.empty());
  EXPECT_TRUE(controller_.messages().empty());
}

TEST_F(PageExternalTest, HostMethods) {
  struct Case {
    const char* method;
    const char* arguments;
    const char* result;
    std::vector<std::string> actions;
  };
  // The number 1 counts as true for the scroll bars; empty or missing addresses answer null
  // without an action; an empty argument text counts as no arguments; with no collector set both
  // user data calls answer the literal of "undefined".
  const Case kCases[] = {
      {"JS_SetDisplayScrollBars", "[false]", "null", {"scrollbars:off"}},
      {"JS_SetDisplayScrollBars", "[1]", "null", {"scrollbars:on"}},
      {"JS_GetDisplayScrollBars", "[]", "true", {}},
      {"JS_NavigateURL",
       "[\"https://pages.example.com/next.php\"]",
       "null",
       {"navigate:https://pages.example.com/next.php"}},
      {"JS_NavigateURL", "[\"\"]", "null", {}},
      {"JS_OpenBrowser",
       "[\"https://www.example.com/eula?l=de\"]",
       "null",
       {"browser:https://www.example.com/eula?l=de"}},
      {"JS_OpenBrowser", "[]", "null", {}},
      {"JS_ShowFullScreen",
       "[\"https://pages.example.com/video\"]",
       "null",
       {"fullscreen:https://pages.example.com/video"}},
      {"JS_ShowFullScreen", "[\"\"]", "null", {}},
      {"JS_RestartApplication",
       "[]",
       "true",
       {"schedule-restart", "close-main-window", "end-process"}},
      {"JS_RestartApplication2", "[]", "null", {"start-self", "close-main-window"}},
      {"JS_OnlineContentAvailableCallback", "[\"x\"]", "true", {}},
      {"JS_UserDataSourceList", "", "\"undefined\"", {}},
      {"JS_UserData", "[\"library\"]", "\"undefined\"", {}},
      {"JS_GetCurrentURL", "[]", "\"velm-page://local/index.html\"", {}},
      {"JS_GetAdvertismentURL", "[]", "\"velm-page://local/index.html?id=m-1\"", {}},
  };
  // Each case clears the fake host's action list first, then checks the answer and the exact
  // actions that one call caused, in order.
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.arguments);
    host_.actions.clear();
    EXPECT_EQ(Call(c.method, c.arguments), c.result);
    EXPECT_EQ(host_.actions, c.actions);
  }

  host_.actions.clear();
  // When the restart cannot be scheduled only the scheduling attempt is recorded, and the answer
  // is false.
  host_.restart_schedulable = false;
  EXPECT_EQ(Call("JS_RestartApplication"), "false");
  EXPECT_EQ(host_.actions, std::vector<std::string>{"schedule-restart"});

  // A local index address that already has a query gets the id appended with "&".
  host_.local_index_url = "velm-page://local/index.html?lang=de";
  EXPECT_EQ(Call("JS_GetAdvertismentURL"), "\"velm-page://local/index.html?lang=de&id=m-1\"");
  // Without an owner both addresses are "undefined", and an allowed full-screen call answers null
  // without an action.
  host_.has_owner = false;
  EXPECT_EQ(Call("JS_GetAdvertismentURL"), "\"undefined\"");
  EXPECT_EQ(Call("JS_GetCurrentURL"), "\"undefined\"");
  host_.actions.clear();
  EXPECT_EQ(Call("JS_ShowFullScreen", "[\"https://pages.example.com/video\"]"), "null");
  EXPECT_TRUE(host_.actions.empty());
}

// The media usage commands as a page polls them: nothing without consent, "pending" while the
// collector works, then the figures; "undefined" for a name that is no source.
TEST_F(PageExternalTest, MediaUsageCommands) {
  testing::WriteFile(temp_.Child("Music/a.ogg"), "1234");
  // The gated source blocks the collector's worker, so the pending state can be seen before the
  // work ends.
  auto gate = std::make_shared<GatedMediaSource::Gate>();
  bool consent = false;
  std::vector<std::unique_ptr<MediaSource>> sources;
  sources.push_back(std::make_unique<SystemMediaSource>(
      std::vector<std::string>{temp_.Child("Music")}, SystemClock()));
  sources.push_back(std::make_unique<GatedMediaSource>(gate));
  MediaUsageCollector collector(
      std::move(sources), false, [&consent] { return consent; }, SystemClock());
  external_.set_media_usage(&collector);
  collector.StartIfAllowed();
  // Without consent the list is empty and every source is undefined.
  EXPECT_EQ(DecodeJsonString(Call("JS_UserDataSourceList")), "[]");
  EXPECT_EQ(DecodeJsonString(Call("JS_UserData", "[\"systemMedia\"]")), "undefined");

  consent = true;
  EXPECT_EQ(DecodeJsonString(Call("JS_UserDataSourceList")), "{\"state\":\"pending\"}");
  // WaitEntered returns once the worker is inside the gated source, so "pending" is its state at
  // that moment rather than a race.
  ASSERT_TRUE(gate->WaitEntered());
  EXPECT_EQ(DecodeJsonString(Call("JS_UserData", "[\"gated\"]")),
            "{\"name\":\"gated\",\"kind\":\"test\",\"state\":\"pending\"}");
  gate->Open();
  collector.Stop(std::chrono::hours(1));  // returns once the worker has finished

  EXPECT_EQ(DecodeJsonString(Call("JS_UserDataSourceList")),
            "[{\"name\":\"systemMedia\",\"kind\":\"folders\",\"state\":\"ready\"},"
            "{\"name\":\"gated\",\"kind\":\"test\",\"state\":\"ready\"}]");
  EXPECT_EQ(DecodeJsonString(Call("JS_UserData", "[\"systemMedia\"]")),
            "{\"name\":\"systemMedia\",\"kind\":\"folders\",\"state\":\"ready\","
            "\"audio\":{\"files\":1,\"bytes\":4},\"video\":{\"files\":0,\"bytes\":0},"
            "\"picture\":{\"files\":0,\"bytes\":0},\"folders\":1,\"unreadableEntries\":0}");
  // An unknown name or a missing argument gives "undefined"; a number is refused because the
  // source name must be a text.
  EXPECT_EQ(DecodeJsonString(Call("JS_UserData", "[\"nothing\"]")), "undefined");
  EXPECT_EQ(DecodeJsonString(Call("JS_UserData", "[]")), "undefined");
  EXPECT_FALSE(external_.Dispatch("JS_UserData", "[1]").ok());

  // Without an owner the list is "undefined"; the collector is unset before it goes out of scope,
  // since it must outlive external_ or be unset first.
  host_.has_owner = false;
  EXPECT_EQ(DecodeJsonString(Call("JS_UserDataSourceList")), "undefined");
  external_.set_media_usage(nullptr);
}

// Without an owner every member keeps its default; with one, the records' texts and numbers appear
// in the fixed order, with non-ASCII text escaped.
TEST_F(PageExternalTest, HostFactsInTheirFixedOrder) {
  host_.has_owner = false;
  EXPECT_EQ(DecodeJsonString(Call("JS_ToJSON")),
            "{\"version\":\"1.10\",\"currentURL\":\"undefined\",\"advertismentURL\":\"undefined\","
            "\"isDisplayScrollBars\":false,\"hostedApplication\":{\"productName\":\"undefined\","
            "\"productId\":-1,\"applicationName\":\"undefined\",\"applicationLanguage\":"
            "\"undefined\",\"applicationVariant\":-1,\"applicationVersion\":\"undefined\"},"
            "\"installedProducts\":[],\"osMajorVersion\":-1,\"osMinorVersion\":-1,"
            "\"osBuildNumber\":-1,\"osPlatformId\":-1,\"osProductType\":-1,\"zoomFactor\":-1,"
            "\"dpi\":-1,\"width\":-1,\"heigth\":-1,\"id\":\"undefined\"}");

  host_.has_owner = true;
  host_.hosted = {"Velm Installation", 0, "VelmInstaller", "ENU", 0, "1.13.0.1"};
  host_.installed = {{"Velm Suite \xC3\xA9", 16, "VelmSuite", "DEU", 2, "16.0"},
                     {"Velm Tuner", 3, "Tuner", "ENU", 0, "3.1"}};
  host_.os = {10, 0, 19045, 2, 1};
  EXPECT_EQ(DecodeJsonString(Call("JS_ToJSON")),
            "{\"version\":\"1.10\",\"currentURL\":\"velm-page://local/index.html\","
            "\"advertismentURL\":\"velm-page://local/index.html?id=m-1\","
            "\"isDisplayScrollBars\":true,\"hostedApplication\":{\"productName\":"
            "\"Velm Installation\",\"productId\":0,\"applicationName\":\"VelmInstaller\","
            "\"applicationLanguage\":\"ENU\",\"applicationVariant\":0,\"applicationVersion\":"
            "\"1.13.0.1\"},\"installedProducts\":[{\"productName\":\"Velm Suite \\u00e9\","
            "\"productId\":16,\"applicationName\":\"VelmSuite\",\"applicationLanguage\":\"DEU\","
            "\"applicationVariant\":2,\"applicationVersion\":\"16.0\"},{\"productName\":"
            "\"Velm Tuner\",\"productId\":3,\"applicationName\":\"Tuner\","
            "\"applicationLanguage\":\"ENU\",\"applicationVariant\":0,\"applicationVersion\":"
            "\"3.1\"}],\"osMajorVersion\":10,\"osMinorVersion\":0,\"osBuildNumber\":19045,"
            "\"osPlatformId\":2,\"osProductType\":1,\"zoomFactor\":100,\"dpi\":96,\"width\":990,"
            "\"heigth\":700,\"id\":\"m-1\"}");
}

TEST(PageArgumentsTest, ReadsTheValuesAPageSends) {
  // Blanks around tokens, every JSON escape including the escaped slash, a number with exponent
  // and a surrogate pair are read; a lone high surrogate does not fail the call but becomes the
  // bytes expected below.
  StatusOr<std::vector<PageArgument>> args = ParsePageArguments(
      R"( [ "a\"b\\c\/\n", true, false, null, -1.5e2, 0, "\u00e9\ud83d\ude00", "\ud800" ] )");
  ASSERT_TRUE(args.ok()) << args.status().message();
  const std::vector<PageArgument> expected = {std::string("a\"b\\c/\n"),
                                              true,
                                              false,
                                              nullptr,
                                              -150.0,
                                              0.0,
                                              std::string("\xC3\xA9\xF0\x9F\x98\x80"),
                                              std::string("\xEF\xBF\xBD")};
  EXPECT_EQ(*args, expected);
  EXPECT_TRUE(ParsePageArguments("").ok());
  EXPECT_TRUE(ParsePageArguments("[]")->empty());
  for (const char* bad : {"[", "[01x]", "[-]", "[1.]", "[\"\\u12\"]", "[tru]", "[1,]", "1"}) {
    EXPECT_FALSE(ParsePageArguments(bad).ok()) << bad;
  }
}

TEST(PageArgumentsTest, AnswersAreValidJsonStrings) {
  EXPECT_EQ(QuoteJsonString("a\"b\\c/\x01\n\x7F\xC3\xA9"),
            "\"a\\\"b\\\\c/\\u0001\\u000a\\u007f\\u00e9\"");
  // The page data keeps control characters raw; its answer literal escapes them again.
  EXPECT_EQ(DecodeJsonString(QuoteJsonString("{\"P\":\"\x01\"}")), "{\"P\":\"\x01\"}");
}

}  // namespace
}  // namespace velm
