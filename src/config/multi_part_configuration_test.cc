/*
 * Unit tests that drive CMultiPartConfiguration through ParseXmlFile and a few of its machine
 * queries, checking what each document leaves in the model, in the log and in the action tracker.
 * Every parse builds a fresh model from a ConfigurationEnvironment that the fixture fills with
 * fake machine facts, a recording tracker, a settable clock and tick count, and a URL checker.
 * Documents are written to a temporary file before reading, and an optional preset hook can change
 * the model between construction and parsing. Log output goes to one process-wide recording
 * backend that each test drains in SetUp, so assertions see only their own lines.
 */
#include "config/multi_part_configuration.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <mutex>

#include "config/config_constants.h"
#include "log/log.h"
#include "platform/fake/faulty_xml_reader.h"
#include "platform/platform_factory.h"
#include "platform/preset_machine_facts.h"
#include "support/temp_dir.h"
#include "tracking/recording_action_tracker.h"

namespace velm {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// Keeps every log line so that tests can look at what the model logged.
class RecordingLogBackend : public LogBackend {
 public:
  // Configuration is ignored and every level is enabled, so every line the model writes reaches
  // Write.
  void Configure(const std::string&, const std::string&) override {}
  bool IsEnabled(LogLevel) const override { return true; }
  // Each line is stored with a two-character prefix, "E " for errors and "I " for every other
  // level; the assertions compare against these prefixed strings. The mutex serializes writes that
  // may come from more than one thread.
  void Write(LogLevel level, const std::string& message, const LogLocation&) override {
    std::lock_guard<std::mutex> guard(mutex_);
    lines_.push_back((level == LogLevel::kError ? "E " : "I ") + message);
  }
  void Shutdown() override {}

  // Returns every line gathered so far and leaves the store empty, so the next call sees only
  // lines written in between.
  std::vector<std::string> TakeLines() {
    std::lock_guard<std::mutex> guard(mutex_);
    return std::exchange(lines_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Creates and installs the backend on the first call only, since the static initializer runs once
// per process; the backend is never deleted, so the installed pointer stays valid for every later
// test.
RecordingLogBackend* Backend() {
  static RecordingLogBackend* backend = [] {
    auto* b = new RecordingLogBackend();
    Log::Install({b, [] { return std::string(); }, {}});
    Log::Open("ConfigTest", "unused_");
    return b;
  }();
  return backend;
}

class ConfigurationTest : public ::testing::Test {
 protected:
  // Drains lines left by earlier tests; calling Backend() here also makes sure logging is
  // installed before any model is built.
  void SetUp() override { Backend()->TakeLines(); }

  // The lambdas capture the fixture rather than copy its values, so a test may change now_, tick_
  // or xml_ before a Parse and the model built by that Parse sees the new values.
  ConfigurationEnvironment Environment() {
    ConfigurationEnvironment env;
    env.xml = xml_;
    env.machine = &machine_;
    env.tracker = &tracker_;
    env.tracker_gm_id = "TestGm";
    env.choice = preset_choice_;
    env.case_name = preset_case_;
    env.silence = 3;
    env.language_culture = "de-DE";
    env.language_code = "DEU";
    // The first string is the registry path that makes productInstalled pass in
    // ConditionsOnTheMachine; the other two are the registry key holding the cleaner's program
    // folder and the executable looked for in it, used in RegistryPathsAndProducts.
    env.products = {"HKLM\\SOFTWARE\\Partner\\ProductCode", "Software\\Cleaner", "Cleaner.exe"};
    env.now_seconds = [this] { return now_; };
    env.tick_count = [this] { return tick_; };
    // Records every URL offered for checking, in call order, and accepts only the signature
    // "good", so a test sees both which external addresses were checked and which survived.
    env.verify_external_url = [this](const std::string& url, const std::string& signature) {
      verified_urls_.push_back(url);
      return signature == "good";
    };
    return env;
  }

  // Reads `document` as a configuration file; `model_` holds the result.
  bool ParseDocument(const std::string& document) {
    // Every parse overwrites the same file in the test's temporary directory with the new
    // document.
    testing::WriteFile(temp_.Child("VelmInstaller2.xml"), document);
    model_ = std::make_unique<CMultiPartConfiguration>(Environment());
    // The hook runs after construction and before parsing, so it can seed values such as
    // downloadVersion that the document then keeps or replaces.
    if (preset_)
      preset_(*model_);
    return model_->ParseXmlFile(temp_.Child("VelmInstaller2.xml"));
  }
  // The same with `body` inside a root element.
  bool Parse(const std::string& body) { return ParseDocument("<config>" + body + "</config>"); }

  std::vector<std::string> LogLines() { return Backend()->TakeLines(); }
  // The log lines without the computed totals that every successful reading ends with.
  std::vector<std::string> SelectionLines() {
    std::vector<std::string> lines;
    // Drops only lines that begin exactly with "I Calculated "; error lines and all other info
    // lines stay.
    for (std::string& line : LogLines()) {
      if (line.find("I Calculated ") != 0)
        lines.push_back(std::move(line));
    }
    return lines;
  }

  testing::ScopedTempDir temp_;
  std::unique_ptr<XmlReaderFactory> system_xml_ = CreateXmlReaderFactory();
  // Points at the system reader factory by default; ReaderFailuresLogTheirCode swaps in a faulty
  // wrapper, which Environment() hands to the next model.
  XmlReaderFactory* xml_ = system_xml_.get();
  PresetMachineFacts machine_;
  RecordingActionTracker tracker_;
  std::string preset_choice_;
  std::string preset_case_;
  std::function<void(CMultiPartConfiguration&)> preset_;
  // With this start value the case pick's quotient now / 900 is 1000, the value the pick examples
  // below build on.
  int64_t now_ = 900 * 1000;
  // A tick of 0 leaves the quotient unchanged in the XOR of the case pick.
  uint32_t tick_ = 0;
  std::vector<std::string> verified_urls_;
  // Replaced by every Parse call, so checks after a parse read the model that call built.
  std::unique_ptr<CMultiPartConfiguration> model_;
};

// One bare entry shows the defaults: it downloads, names its remote file after its name, and
// declares version "1" because no version list came before it.
TEST_F(ConfigurationTest, DefaultsOfModelAndEntry) {
  ASSERT_TRUE(Parse("<file><name>a</name></file>"));
  const CMultiPartConfiguration& m = *model_;
  EXPECT_TRUE(m.versionSupported);
  EXPECT_TRUE(m.rotateRemainingTime && m.rotateRemainingSize && m.rotateDownloadSpeed);
  EXPECT_FALSE(m.startLauncher || m.isOffline || m.askForEmail || m.createLauncherIcon);
  EXPECT_EQ(m.silence, 3);  // the tracker's level, kept when the document has none
  ASSERT_EQ(m.files.size(), 1u);
  const FileEntry& f = m.files[0];
  EXPECT_TRUE(f.download);
  EXPECT_FALSE(f.isInclude || f.execute || f.eula || f.immediate);
  EXPECT_EQ(f.remoteFileName, "a");
  EXPECT_EQ(f.showTextColor1, 0x000000u);
  EXPECT_EQ(f.showTextColor2, 0xFFFFFFu);
  EXPECT_EQ(f.showTextBkColor1, kColorNone);
  EXPECT_EQ(f.downloadOrInstallation, 2);
  EXPECT_EQ(f.declaredVersion, "1");
}

// Small documents and what they leave in the model or its single entry.
TEST_F(ConfigurationTest, ValuesAreReadByTheirSyntax) {
  struct Case {
    const char* body;
    std::function<void(const CMultiPartConfiguration&)> check;
  };
  auto entry = [](const CMultiPartConfiguration& m) -> const FileEntry& { return m.files.at(0); };
  // Element names ignore letter case, texts keep their spaces and newlines, CDATA is taken
  // literally, a later GmId replaces name, an empty repeat keeps the earlier value, a known
  // element nested in an unknown one is still read, and only the last version is judged, so an
  // earlier 5 does not fail the read.
  const Case kCases[] = {
      {"<file><name> setup.exe \n</name></file>",
       [&](auto& m) { EXPECT_EQ(entry(m).name, " setup.exe \n"); }},
      {"<file><NAME>a</NAME><GmId>b</GmId></file>",
       [&](auto& m) { EXPECT_EQ(entry(m).name, "b"); }},
      {"<file><name><![CDATA[x<y]]></name></file>",
       [&](auto& m) { EXPECT_EQ(entry(m).name, "x<y"); }},
      {"<productName>  </productName>", [](auto& m) { EXPECT_EQ(m.productName, "  "); }},
      {"<statedGmId>a</statedGmId><statedGmId></statedGmId>",
       [](auto& m) { EXPECT_EQ(m.statedGmId, "a"); }},
      {"<other>ignored<productName>p</productName>more</other><!-- c --><?pi x?>",
       [](auto& m) { EXPECT_EQ(m.productName, "p"); }},
      {"<file><download>yes</download><execute>TRUE</execute></file>",
       [&](auto& m) {
         // TRUE counts as true, while yes and, in the next case, 1 read as false, even for
         // download, which defaults to true.
         EXPECT_FALSE(entry(m).download);
         EXPECT_TRUE(entry(m).execute);
       }},
      {"<file><download>1</download></file>", [&](auto& m) { EXPECT_FALSE(entry(m).download); }},
      {"<file><size>12abc</size><order>x</order><tempSize> -4</tempSize></file>",
       [&](auto& m) {
         // Numbers take an optional minus after leading spaces and then digits up to the first
         // other character: "12abc" gives 12, " -4" gives -4, and "x" gives 0.
         EXPECT_EQ(entry(m).size, 12);
         EXPECT_EQ(entry(m).order, 0);
         EXPECT_EQ(entry(m).tempSize, -4);
       }},
      {"<silence>abc</silence>", [](auto& m) { EXPECT_EQ(m.silence, 0); }},
      {"<silence>7</silence>", [](auto& m) { EXPECT_EQ(m.silence, 7); }},
      {"<name>early</name><md5>x</md5><file><name>a</name></file>",
       [&](auto& m) {
         // Entry elements outside a file element set nothing on the entry that follows.
         EXPECT_EQ(entry(m).name, "a");
         EXPECT_EQ(entry(m).md5, "");
       }},
      {"<pi>123</pi>", [](auto& m) { EXPECT_EQ(m.pi, ""); }},
      {"<pi>12345a</pi>", [](auto& m) { EXPECT_EQ(m.pi, ""); }},
      {"<pi>0042</pi>", [](auto& m) { EXPECT_EQ(m.pi, "0042"); }},
      {"<setupSubfolder>a\\b</setupSubfolder><extractSubfolder>x/y</extractSubfolder>",
       [](auto& m) {
         // The setup folder accepts a backslash path, the extract folder loses a forward-slash
         // path, and in the next case a path with a .. part is emptied rather than failing the
         // document.
         EXPECT_EQ(m.setupSubfolder, "a\\b");
         EXPECT_EQ(m.extractSubfolder, "");
       }},
      {"<setupSubfolder>a\\..\\b</setupSubfolder><extractSubfolder>ok</extractSubfolder>",
       [](auto& m) {
         EXPECT_EQ(m.setupSubfolder, "");
         EXPECT_EQ(m.extractSubfolder, "ok");
       }},
      {"<file><fileExtractSubfolder>a\\b</fileExtractSubfolder></file>",
       [&](auto& m) { EXPECT_EQ(entry(m).fileExtractSubfolder, ""); }},
      {"<file><showTextColor1>300,-5,10</showTextColor1>"
       "<showTextBkColor2>1,2</showTextBkColor2></file>",
       [&](auto& m) {
         // Each component is clamped to 0..255, the first packed into the low byte, the second
         // into the next and the third above it: 300 becomes 255, -5 becomes 0, 10 lands at bits
         // 16 to 23, and a missing third component counts as 0.
         EXPECT_EQ(entry(m).showTextColor1, 255u | (10u << 16));
         EXPECT_EQ(entry(m).showTextBkColor2, 1u | (2u << 8));
       }},
      {"<file><specialUrl>OfferHub</specialUrl></file>",
       [&](auto& m) {
         // A known specialUrl is stored in lower case and, without an offerName, its written
         // spelling becomes the offer name; the next case shows a given offerName wins even when
         // it comes first.
         EXPECT_EQ(entry(m).specialUrl, "offerhub");
         EXPECT_EQ(entry(m).offerName, "OfferHub");
       }},
      {"<file><offerName>Mine</offerName><specialUrl>offerhub</specialUrl></file>",
       [&](auto& m) { EXPECT_EQ(entry(m).offerName, "Mine"); }},
      {"<file><downloadOrInstallation>installation</downloadOrInstallation>"
       "<offerId>42abc</offerId></file>",
       [&](auto& m) {
         // The word installation maps to 1, against the default 2, and offerId takes its leading
         // digits like the numeric fields above.
         EXPECT_EQ(entry(m).downloadOrInstallation, 1);
         EXPECT_EQ(entry(m).offerId, 42);
       }},
      {"<file><offerId>none</offerId></file>", [&](auto& m) { EXPECT_EQ(entry(m).offerId, 0); }},
      {"<include><gmid>Other</gmid></include>",
       [&](auto& m) {
         // An include element also makes an entry, marked isInclude, whose name comes from its
         // gmid element.
         EXPECT_TRUE(entry(m).isInclude);
         EXPECT_EQ(entry(m).name, "Other");
       }},
      {"<version>5</version><version>0.9</version><version>1.13</version>",
       [](auto& m) { EXPECT_EQ(m.version, "1.13"); }},
  };
  // Each case parses a fresh model; a failed parse stops the test and prints the model's last
  // error.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.body);
    ASSERT_TRUE(Parse(c.body)) << model_->last_error();
    c.check(*model_);
  }
}

// Each failure logs its message, returns false and leaves no entry in the model. Document items
// read before a failure the model detects keep their values; the XML reader may detect a broken
// document before it hands out the nodes in front of the fault.
TEST_F(ConfigurationTest, BrokenDocumentsFailWithTheirMessage) {
  struct Case {
    const char* document;
    const char* message;
    bool version_supported;
    // False where the reader rejects the document before handing out the productName element, so
    // productName is not checked for that case.
    bool items_kept = true;
  };
  // A specialUrl outside a file, or an unknown one inside it, also clears versionSupported. The
  // last four cases reject names with a .. part, an absolute path, a drive prefix, or a parent
  // path in an answer token.
  const Case kCases[] = {
      {"<c><productName>p</productName><file><name>a</name></file><x/></c>",
       config::kXmlStructureError, true},
      {"<c><productName>p</productName><file/><file><name>b</name></file></c>",
       config::kXmlStructureError, true},
      {"<c><productName>p</productName><a><a/></a></c>", config::kXmlStructureError, true},
      // A self-closing element stays open: the document reads on until an end tag that is not
      // the innermost open element's, so items after it count, and a later version still marks
      // the file as one for a newer program.
      {"<c><x/><productName>p</productName></c>", config::kXmlStructureError, true},
      {"<c><productName>p</productName><x/><b>t</b><version>2.0</version></c>",
       config::kNotSupportedVersion, false},
      {"<!DOCTYPE c [<!ENTITY e \"x\">]><c><productName>p</productName></c>",
       config::kXmlStructureError, true, false},
      {"<c><productName>p</productName><file><name>a</name></c>", config::kXmlStructureError, true,
       false},
      {"<c><productName>p</productName><file><name>a</name>", config::kXmlStructureError, true,
       false},
      {"<c><productName>p</productName></c><c/>", config::kXmlStructureError, true, false},
      {"<c><productName>p</productName>\x01\x02\xff</c>", config::kXmlStructureError, true, false},
      {"<c><productName>p</productName><version>1.14</version></c>", config::kNotSupportedVersion,
       false},
      {"<c><productName>p</productName><version>2.0</version></c>", config::kNotSupportedVersion,
       false},
      {"<c><productName>p</productName><file><specialUrl>other</specialUrl></file></c>",
       config::kNotSupportedSpecialUrl, false},
      {"<c><productName>p</productName><specialUrl>offerhub</specialUrl></c>",
       config::kNotSupportedSpecialUrl, false},
      {"<c><productName>p</productName><file><name>..\\evil.exe</name></file></c>",
       config::kUnsafeFileName, true},
      {"<c><productName>p</productName><file><name>a</name>"
       "<remoteFileName>/etc/passwd</remoteFileName></file></c>",
       config::kUnsafeFileName, true},
      {"<c><productName>p</productName><include><gmid>C:x</gmid></include></c>",
       config::kUnsafeFileName, true},
      {"<c><productName>p</productName><file><name>a</name>"
       "<offerAnswerToken>../../x</offerAnswerToken></file></c>",
       config::kUnsafeFileName, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.document);
    EXPECT_FALSE(ParseDocument(c.document));
    EXPECT_EQ(model_->last_error(), c.message);
    EXPECT_THAT(LogLines(), Contains(std::string("E ") + c.message));
    EXPECT_EQ(model_->versionSupported, c.version_supported);
    // Even entries complete before the failure are dropped, as the first case shows with its file
    // named a.
    EXPECT_THAT(model_->files, IsEmpty());
    if (c.items_kept) {
      EXPECT_EQ(model_->productName, "p");
    }
  }
}

// Documents built to exhaust the reader end in its failure, not in a crash or without bound.
TEST_F(ConfigurationTest, OversizedDocumentsFail) {
  // Five thousand nested elements make the reader fail, and the model reports its general
  // structure error.
  std::string deep;
  for (int i = 0; i < 5000; ++i)
    deep += "<e>";
  EXPECT_FALSE(Parse(deep + "<file><name>a</name></file>"));
  EXPECT_EQ(model_->last_error(), config::kXmlStructureError);

  // A text of eleven million characters fails the same way, and none of it reaches productName.
  EXPECT_FALSE(Parse("<productName>" + std::string(11000000, 'x') + "</productName>"));
  EXPECT_EQ(model_->last_error(), config::kXmlStructureError);
  EXPECT_EQ(model_->productName, "");

  // Many entries are simply many entries.
  std::string many;
  for (int i = 0; i < 20000; ++i)
    many += "<file><name>f" + std::to_string(i) + "</name></file>";
  ASSERT_TRUE(Parse(many));
  EXPECT_EQ(model_->files.size(), 20000u);
}

TEST_F(ConfigurationTest, SelfClosingRootGivesAnEmptyModel) {
  // A root with no children still parses, and the download version falls back to "1" with no
  // entries at all.
  ASSERT_TRUE(ParseDocument("<?xml version=\"1.0\"?>\n<config/>\n"));
  EXPECT_THAT(model_->files, IsEmpty());
  EXPECT_EQ(model_->choice, "");
  EXPECT_EQ(model_->downloadVersion, "1");
}

TEST_F(ConfigurationTest, MissingFileFailsWithoutLogging) {
  // Built directly without writing a file, so the path does not exist; the read fails and writes
  // no log line.
  model_ = std::make_unique<CMultiPartConfiguration>(Environment());
  EXPECT_FALSE(model_->ParseXmlFile(temp_.Child("absent.xml")));
  EXPECT_THAT(LogLines(), IsEmpty());
}

// Each failing step yields its own message carrying the code in hex; the empty case attribute in
// the document makes the attribute steps reachable.
TEST_F(ConfigurationTest, ReaderFailuresLogTheirCode) {
  using Step = FaultyXmlReaderFactory::Step;
  struct Case {
    Step step;
    const char* message;
  };
  const Case kCases[] = {
      {Step::kOpenStream, "File reader error, code: 0x8007000e"},
      {Step::kCreateReader, "Xml reader error. Code: 0x8007000e"},
      {Step::kProhibitDtd, "DtdProcessing error. Code 0x8007000e"},
      {Step::kSetInput, "Input reader error. Code: 0x8007000e"},
      {Step::kLocalName, "Local Name Error. Code 0x8007000e"},
      {Step::kAttributeValue, "Attribute Value Error. Code 0x8007000e"},
      {Step::kAttributeWalk, "Attribute getting error. Code 0x8007000e"},
      {Step::kTextValue, "Value Error. Code 0x8007000e"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.message);
    // Lives for one iteration; xml_ points at it before Parse, which passes it to the model
    // through Environment().
    FaultyXmlReaderFactory faulty(system_xml_.get(), c.step, kXmlErrorOutOfMemory);
    xml_ = &faulty;
    EXPECT_FALSE(Parse("<file case=\"\"><name>a</name></file>"));
    EXPECT_EQ(model_->last_error(), c.message);
    EXPECT_THAT(LogLines(), Contains(std::string("E ") + c.message));
    // A reader failure leaves versionSupported untouched and keeps no entries.
    EXPECT_TRUE(model_->versionSupported);
    EXPECT_THAT(model_->files, IsEmpty());
  }
}

TEST_F(ConfigurationTest, ExternalEntitiesAndTheNetworkAreNeverReached) {
  // The file exists, so only the reader's refusal of the document type declaration keeps its text
  // out of productName.
  testing::WriteFile(temp_.Child("secret.txt"), "secret");
  const std::string document = "<!DOCTYPE c [<!ENTITY s SYSTEM \"file://" +
                               temp_.Child("secret.txt") +
                               "\">]><c><productName>&s;</productName></c>";
  EXPECT_FALSE(ParseDocument(document));
  EXPECT_EQ(model_->productName, "");
  EXPECT_EQ(model_->last_error(), config::kXmlStructureError);
}

TEST_F(ConfigurationTest, FlagAttributesLastOneDecides) {
  ASSERT_TRUE(
      Parse("<file htmlGui=\"false\" minStubVersion=\"1.13\"><name>a</name></file>"
            "<file htmlGui=\"\"><name>b</name></file>"
            "<file htmlGui=\"TRUE\"><name>c</name></file>"
            "<file minStubVersion=\"1.12\"><name>d</name></file>"
            "<file stubVersionsBelow=\"1.12\"><name>e</name></file>"
            "<file stubVersionsBelow=\"\"><name>f</name></file>"
            "<file stubVersionsBelow=\"1.12\" htmlGui=\"no\"><name>g</name></file>"));
  std::vector<std::string> names;
  for (const FileEntry& f : model_->files)
    names.push_back(f.name);
  EXPECT_THAT(names, ElementsAre("a", "c", "e"));
}

TEST_F(ConfigurationTest, ConditionsOnTheMachine) {
  machine_.windows_version = {6, 1, 0, true};  // Windows 7 without service pack
  machine_.country_code = "49";
  // This key and value are what the first configured product path names, so that product counts as
  // installed.
  machine_.AddRegistryValue(RegistryRoot::kLocalMachine, "Software\\Present", "Value");
  machine_.AddRegistryValue(RegistryRoot::kLocalMachine, "SOFTWARE\\Partner", "ProductCode");
  // Language matches the culture or the three-letter code ignoring case; this machine is below
  // W7SP1 but at least W7; registry paths match ignoring case; regValueMissing drops an entry
  // whose value exists; empty condition attributes pass.
  ASSERT_TRUE(Parse(
      "<file language=\"de-de\"><name>lang-culture</name></file>"
      "<file language=\"deu\"><name>lang-code</name></file>"
      "<file language=\"ENU\"><name>lang-other</name></file>"
      "<file minOsVersion=\"W7SP1\"><name>os-w7sp1</name></file>"
      "<file minOsVersion=\"W7\"><name>os-w7</name></file>"
      "<file osVersionsBelow=\"W7SP1\"><name>below-w7sp1</name></file>"
      "<file countryCode=\"49\"><name>country</name></file>"
      "<file countryCode=\"1\"><name>country-other</name></file>"
      "<file regValuePresent=\"HKLM\\software\\present\\value\"><name>reg</name></file>"
      "<file regValueMissing=\"HKLM\\Software\\Present\\Value\"><name>reg-missing</name></file>"
      "<file regValueMissing=\"HKCU\\Software\\Present\\Value\"><name>reg-hkcu</name></file>"
      "<file productInstalled=\"OfferHub\"><name>product</name></file>"
      "<file productNotInstalled=\"velmpctuner\"><name>no-tuner</name></file>"
      "<file language=\"\" countryCode=\"\" regValuePresent=\"\"><name>empty</name></file>"));
  std::vector<std::string> names;
  for (const FileEntry& f : model_->files)
    names.push_back(f.name);
  EXPECT_THAT(names, ElementsAre("lang-culture", "lang-code", "os-w7", "below-w7sp1", "country",
                                 "reg", "reg-hkcu", "product", "no-tuner", "empty"));
}

TEST_F(ConfigurationTest, ConditionsAreTestedInOrderAndNotInherited) {
  // The preset choice equals the document's choice, so the preset case survives and elements
  // marked case "one" count.
  preset_choice_ = "c";
  preset_case_ = "one";
  // The failing case condition comes first: the unknown product is never asked about.
  ASSERT_TRUE(
      Parse("<choice>c</choice>"
            "<file case=\"two\" productInstalled=\"nosuch\"><name>a</name></file>"
            // The file counts; its own name element does not, its md5 (no condition) does.
            "<file case=\"one\"><name case=\"two\">b</name><md5>m</md5></file>"
            // A condition on a parent does not reach the children.
            "<group case=\"two\"><productName>p</productName></group>"));
  ASSERT_EQ(model_->files.size(), 1u);
  // Its name element was skipped by its own case condition, so the entry keeps an empty name.
  EXPECT_EQ(model_->files[0].name, "");
  EXPECT_EQ(model_->files[0].md5, "m");
  EXPECT_EQ(model_->productName, "p");
  EXPECT_THAT(LogLines(), Not(Contains(std::string("E ") + config::kUnknownProduct)));
}

TEST_F(ConfigurationTest, ChoiceSelection) {
  // Equal ignoring letter case: the preset stays as written, with its case.
  preset_choice_ = "Alpha";
  preset_case_ = "k1";
  ASSERT_TRUE(Parse("<choice>ALPHA</choice><cases>k1 k2</cases>"));
  EXPECT_EQ(model_->choice, "Alpha");
  EXPECT_EQ(model_->caseName, "k1");
  // Keeping both presets reports nothing: no tracker action and no log lines apart from the
  // totals.
  EXPECT_THAT(tracker_.action_names(), IsEmpty());
  EXPECT_THAT(SelectionLines(), IsEmpty());

  // A changed choice clears the case; the following list picks a new one.
  tick_ = 1;  // (1000 ^ 1) % 2 = 1
  ASSERT_TRUE(Parse("<choice>Beta</choice><cases>k1 k2</cases>"));
  EXPECT_EQ(model_->choice, "Beta");
  EXPECT_EQ(model_->caseName, "k2");
  // The switch is tracked once, with the environment's gm id and an empty downloaded version.
  ASSERT_THAT(tracker_.action_names(), ElementsAre("ChoiceSwitch"));
  EXPECT_EQ(tracker_.actions()[0].gm_id, "TestGm");
  EXPECT_EQ(tracker_.actions()[0].downloaded_version, "");
  EXPECT_THAT(SelectionLines(), ElementsAre("I Old choice name: Alpha", "I Choice name: Beta",
                                            "I Cases: k1 k2", "I Case name: k2"));

  // Invalid choices are emptied.
  for (const char* bad : {"abcdefghijk", "a_b"}) {
    ASSERT_TRUE(Parse(std::string("<choice>") + bad + "</choice>"));
    EXPECT_EQ(model_->choice, "") << bad;
  }

  // Without a choice element the preset is dropped.
  ASSERT_TRUE(Parse("<productName>x</productName>"));
  EXPECT_EQ(model_->choice, "");
  EXPECT_EQ(model_->caseName, "");
}

TEST_F(ConfigurationTest, CaseSelection) {
  // A preset case that is still offered stays, silently.
  preset_case_ = "k2";
  // Commas separate names just as spaces do.
  ASSERT_TRUE(Parse("<cases>k1,k2</cases>"));
  EXPECT_EQ(model_->caseName, "k2");
  EXPECT_THAT(tracker_.action_names(), IsEmpty());
  EXPECT_THAT(SelectionLines(), IsEmpty());

  // One that is no longer offered (the comparison is exact) is replaced and reported.
  preset_case_ = "K1";
  ASSERT_TRUE(Parse("<cases>only</cases>"));
  EXPECT_EQ(model_->caseName, "only");
  EXPECT_THAT(tracker_.action_names(), ElementsAre("CaseSwitch"));
  EXPECT_THAT(SelectionLines(), ElementsAre("I Case not available anymore: K1", "I Cases: only",
                                            "I Case name: only"));

  // The pick: q = now / 900 with its low 32 bits XOR the tick count, modulo the count.
  preset_case_ = "";
  struct Pick {
    int64_t now;
    uint32_t tick;
    const char* list;
    const char* expected;
  };
  const int64_t kHigh = int64_t{1} << 32;
  const Pick kPicks[] = {
      {900 * 1000, 3, "a b,c d", "d"},        // 1003 % 4 = 3
      {900 * 1000 + 899, 0, "a b,c d", "a"},  // 1000 % 4 = 0
      {900 * 1001, 0, "a b,c d", "b"},        // 1001 % 4 = 1
      {900 * (kHigh + 5), 0, "a b c", "a"},   // the high bits stay: (2^32 + 5) % 3 = 0
      {900 * (kHigh + 5), 5, "a b c", "b"},   // only the low bits meet the tick: 2^32 % 3 = 1
      {-900, 0, "a b c", "c"},                // a clock before 1970 still picks from the list
      {900 * 1000, 77, "one", "one"},
  };
  // The environment's lambdas read now_ and tick_, so each new model sees that row's values.
  for (const Pick& p : kPicks) {
    now_ = p.now;
    tick_ = p.tick;
    ASSERT_TRUE(Parse(std::string("<cases>") + p.list + "</cases>"));
    EXPECT_EQ(model_->caseName, p.expected) << p.now << " " << p.tick;
  }

  // A picked name that is not a usable selection name leaves the case empty, and then no
  // element with a case attribute counts.
  for (const char* bad : {"abcdefghijk", "a_b"}) {
    // The entry's case attribute carries the same bad name, and the entry still does not count
    // because the case is empty.
    ASSERT_TRUE(Parse(std::string("<cases>") + bad + "</cases><file case=\"" + bad +
                      "\"><name>x</name></file>"));
    EXPECT_EQ(model_->caseName, "") << bad;
    EXPECT_THAT(model_->files, IsEmpty());
  }

  // A list without names selects nothing.
  ASSERT_TRUE(Parse("<cases> , </cases>"));
  EXPECT_EQ(model_->caseName, "");
}

// Case attributes are judged as each element is read: before the list the case is empty, so
// "before" is dropped, while "after" matches k2, picked as (1000 ^ 1) % 2 = 1 with now at 900000.
TEST_F(ConfigurationTest, CasesAreTestedAsTheDocumentIsRead) {
  tick_ = 1;  // picks the second name
  ASSERT_TRUE(
      Parse("<file case=\"k2\"><name>before</name></file>"
            "<cases>k1 k2</cases>"
            "<file case=\"k2\"><name>after</name></file>"));
  ASSERT_EQ(model_->files.size(), 1u);
  EXPECT_EQ(model_->files[0].name, "after");
}

// Versions split on spaces and commas; here the chosen version is the last one listed, 3, and an
// entry whose download-version names another version is dropped.
TEST_F(ConfigurationTest, DownloadVersionSelection) {
  ASSERT_TRUE(
      Parse("<download-versions>1 2,3</download-versions>"
            "<file download-version=\"2\"><name>old</name></file>"
            "<file download-version=\"3\"><name>new</name></file>"));
  EXPECT_EQ(model_->downloadVersion, "3");
  ASSERT_EQ(model_->files.size(), 1u);
  EXPECT_EQ(model_->files[0].name, "new");
  // The kept entry's declaredVersion takes the chosen version.
  EXPECT_EQ(model_->files[0].declaredVersion, "3");
  EXPECT_THAT(SelectionLines(), ElementsAre("I Versions: 1 2,3", "I Version: 3"));

  // A preset version still offered stays; one no longer offered is replaced and reported.
  preset_ = [](CMultiPartConfiguration& m) { m.downloadVersion = "2"; };
  ASSERT_TRUE(Parse("<download-versions>1 2 3</download-versions>"));
  EXPECT_EQ(model_->downloadVersion, "2");
  preset_ = [](CMultiPartConfiguration& m) { m.downloadVersion = "9"; };
  ASSERT_TRUE(Parse("<download-versions>1 2 3</download-versions>"));
  EXPECT_EQ(model_->downloadVersion, "3");
  EXPECT_THAT(tracker_.action_names(), ElementsAre("VersionSwitch"));

  // The first entry without an earlier list fixes version "1"; a later list then replaces it.
  preset_ = nullptr;
  // The later list replaces the model's downloadVersion but not the "1" the first entry already
  // recorded.
  ASSERT_TRUE(
      Parse("<file><name>a</name></file><download-versions>2</download-versions>"
            "<file><name>b</name></file>"));
  ASSERT_EQ(model_->files.size(), 2u);
  EXPECT_EQ(model_->files[0].declaredVersion, "1");
  EXPECT_EQ(model_->files[1].declaredVersion, "2");
  EXPECT_EQ(model_->downloadVersion, "2");
}

TEST_F(ConfigurationTest, OrderTotalsAndExternalAddresses) {
  // late fails its address check while mid passes; mid is not downloaded; first sorts ahead
  // through its negative order.
  ASSERT_TRUE(
      Parse("<file><name>big</name><size>100</size><tempSize>30</tempSize>"
            "<targetFolderSize>1000000</targetFolderSize></file>"
            "<file><name>late</name><order>5</order><size>10</size>"
            "<externalUrl>http://x/late</externalUrl><externalUrlHash>bad</externalUrlHash></file>"
            "<file><name>mid</name><size>50</size><tempSize>70</tempSize><download>false</download>"
            "<programFilesSize>2000000</programFilesSize><windowsFolderSize>7</windowsFolderSize>"
            "<externalUrl>http://x/mid</externalUrl><externalUrlHash>good</externalUrlHash></file>"
            "<file><name>first</name><order>-1</order><remoteFileName>r</remoteFileName></file>"));
  std::vector<std::string> names;
  for (const FileEntry& f : model_->files)
    names.push_back(f.name);
  // Ascending order; equal orders (big, mid) keep document order.
  ASSERT_THAT(names, ElementsAre("first", "big", "mid", "late"));
  // remoteFileName falls back to the entry's name when no element sets it, as late shows.
  EXPECT_EQ(model_->files[0].remoteFileName, "r");
  EXPECT_EQ(model_->files[3].remoteFileName, "late");
  // Addresses are checked in document order; a failed one loses both texts, not its entry.
  EXPECT_THAT(verified_urls_, ElementsAre("http://x/late", "http://x/mid"));
  EXPECT_EQ(model_->files[3].externalUrl, "");
  EXPECT_EQ(model_->files[3].externalUrlHash, "");
  EXPECT_EQ(model_->files[2].externalUrl, "http://x/mid");

  // Download total and temp maximum count downloaded files only; the rest count all files.
  EXPECT_EQ(model_->totalDownloadSize, 110);
  // mid's larger temp size of 70 does not count because mid is not downloaded, leaving big's 30 as
  // the maximum.
  EXPECT_EQ(model_->totalTempSize, 30);
  // In order first(0), big(100), mid(50), late(10): max(0, 220, 100+110, 150+22) = 220.
  EXPECT_EQ(model_->maxSizeWhileDownloading, 220);
  EXPECT_EQ(model_->totalTargetSize, 1000000);
  EXPECT_EQ(model_->minProgramFilesSize, 2000000);
  EXPECT_EQ(model_->totalWindowsFolderSize, 7);
  // Here the installation total is the target folder size plus the program files size: 1000000 +
  // 2000000.
  EXPECT_EQ(model_->totalInstallationSize, 3000000);
  std::vector<std::string> lines = LogLines();
  EXPECT_THAT(lines, Contains("I Calculated maximum download size, based on the xml alone: 110"));
  // The target folder size is logged in MB, so 1000000 shows as 1 MB.
  EXPECT_THAT(lines, Contains("I Calculated target folder size, based on the xml alone: 1 MB"));
}

TEST_F(ConfigurationTest, GivenTotalsWin) {
  struct Case {
    const char* body;
    int64_t temp;
    int64_t download;
    int64_t installation;
  };
  // With one entry of size 40 and temp size 9, the computed temp, download and installation totals
  // are 9, 40 and 40; each row shows when a document total replaces them.
  const Case kCases[] = {
      // 0 for the temp size is kept; 1 means "not given".
      {"<totalTempSize>0</totalTempSize>", 0, 40, 40},
      {"<totalTempSize>1</totalTempSize>", 9, 40, 40},
      // Without digits a total is 0, which counts as not given.
      {"<totalDownloadSize>none</totalDownloadSize>", 9, 40, 40},
      {"<totalDownloadSize>5</totalDownloadSize><totalInstallationSize>6</totalInstallationSize>",
       9, 5, 6},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.body);
    ASSERT_TRUE(Parse(std::string(c.body) +
                      "<file><name>a</name><size>40</size><tempSize>9</tempSize></file>"));
    EXPECT_EQ(model_->totalTempSize, c.temp);
    EXPECT_EQ(model_->totalDownloadSize, c.download);
    EXPECT_EQ(model_->totalInstallationSize, c.installation);
  }
}

TEST_F(ConfigurationTest, OperatingSystemTests) {
  struct Case {
    const char* name;
    WindowsVersionInfo os;
    bool at_least;
  };
  // The empty name passes on any version. W7SP1 fails on Windows 7 without a service pack and on
  // the 10.0 row with false in its last field, yet passes on 6.2; both unrecognized names fail.
  const Case kCases[] = {
      {"", {5, 0, 0, false}, true},           {"W7SP1", {6, 1, 0, true}, false},
      {"W7SP1", {6, 1, 1, true}, true},       {"W7SP1", {6, 2, 0, true}, true},
      {"W7SP1", {10, 0, 0, false}, false},    {"wxp", {5, 1, 0, true}, true},
      {"WXPSP3", {5, 1, 2, true}, false},     {"VistaSP2", {6, 0, 2, true}, true},
      {"W8", {6, 1, 1, true}, false},         {"W8", {6, 2, 0, true}, true},
      {"W8.1", {6, 2, 0, true}, false},       {"W8.1", {6, 3, 0, true}, true},
      {"w7", {10, 0, 0, true}, false},  // substrings are case-sensitive: unknown name
      {"Windows10", {10, 0, 0, true}, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    machine_.windows_version = c.os;
    CMultiPartConfiguration model(Environment());
    EXPECT_EQ(model.IsOsAtLeast(c.name), c.at_least);
  }

  // The display name is built from the version and service pack found in the name, so a leading x
  // is skipped; an unrecognized name comes back unchanged, and an empty one stays empty.
  const std::pair<const char*, const char*> kDisplayNames[] = {
      {"WXPSP2", "Windows XP Service Pack 2"},
      {"vista", "Windows Vista"},
      {"W7SP1", "Windows 7 Service Pack 1"},
      {"W8.1", "Windows 8.1"},
      {"xW8SP4", "Windows 8 Service Pack 4"},
      {"Windows10", "Windows10"},
      {"", ""},
  };
  for (const auto& [name, display] : kDisplayNames) {
    CMultiPartConfiguration model(Environment());
    model.minOsVersion = name;
    EXPECT_EQ(model.GetMinOsDisplayName(), display);
  }
}

TEST_F(ConfigurationTest, RegistryPathsAndProducts) {
  machine_.AddRegistryValue(RegistryRoot::kCurrentUser, "Software\\A", "V");
  machine_.AddRegistryValue(RegistryRoot::kClassesRoot, "K", "");
  CMultiPartConfiguration model(Environment());
  // A path is an abbreviated root, a key, and the value name after the last backslash, matched
  // ignoring case; the HKCR row names the empty value. A missing or empty key part, a long root
  // name, or a root alone all fail.
  const std::pair<const char*, bool> kPaths[] = {
      {"HKCU\\Software\\A\\V", true},
      {"hkcu\\software\\a\\v", true},
      {"HKLM\\Software\\A\\V", false},
      {"HKCR\\K\\", true},
      {"HKCU\\V", false},
      {"HKCU\\\\Software\\A\\V", false},
      {"HKEY_CURRENT_USER\\A\\V", false},
      {"HKCU", false},
  };
  for (const auto& [path, present] : kPaths)
    EXPECT_EQ(model.IsRegValuePresent(path), present) << path;

  // The product is found through its uninstall key, and the product name is matched ignoring case.
  EXPECT_FALSE(model.IsProdInstalled("velmpctuner"));
  machine_.AddRegistryValue(RegistryRoot::kLocalMachine,
                            "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
                            "Velm_pctuner_is1",
                            "InstallLocation");
  EXPECT_TRUE(model.IsProdInstalled("VelmPcTuner"));

  // The cleaner counts only when its folder value reads and the executable is in it.
  EXPECT_FALSE(model.IsProdInstalled("browsercleaner"));
  machine_.SetRegistryString(RegistryRoot::kCurrentUser, "Software\\Cleaner", "ProgramFolder",
                             "/opt/cleaner");
  EXPECT_FALSE(model.IsProdInstalled("browsercleaner"));
  machine_.AddFile("/opt/cleaner/Cleaner.exe");
  EXPECT_TRUE(model.IsProdInstalled("browsercleaner"));
  // A trailing separator on the folder still finds the executable.
  machine_.SetRegistryString(RegistryRoot::kCurrentUser, "Software\\Cleaner", "ProgramFolder",
                             "/opt/cleaner/");
  EXPECT_TRUE(model.IsProdInstalled("browsercleaner"));
  // A folder this long makes the check fail although the value reads.
  machine_.SetRegistryString(RegistryRoot::kCurrentUser, "Software\\Cleaner", "ProgramFolder",
                             "/opt/cleaner/" + std::string(260, 'x'));
  EXPECT_FALSE(model.IsProdInstalled("browsercleaner"));

  // Drains earlier lines so the next check's single error line can be compared exactly.
  LogLines();
  EXPECT_FALSE(model.IsProdInstalled("something"));
  // An unknown product name is answered false and logged as an error.
  EXPECT_THAT(LogLines(), ElementsAre(std::string("E ") + config::kUnknownProduct));
}

}  // namespace
}  // namespace velm
