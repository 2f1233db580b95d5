/*
 * Drives the signature gate with a fake trust verifier, a recording action tracker and a recording
 * window, then checks the tracked actions, posted messages, exit code and message box text of each
 * outcome. Each RunGate builds a new verifier over the fixture's fake, so a test can change the
 * fake's result or signers before calling it.
 */
#include "integrity/signature_gate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/fake/fake_trust_verifier.h"
#include "platform/fake/recording_message_target.h"
#include "platform/message_box.h"
#include "platform/window_messages.h"
#include "tracking/recording_action_tracker.h"

namespace velm {
namespace {

using ::testing::ElementsAre;

// Records each box and answers kIdOk, so the gate never waits for a user.
class RecordingGateWindow : public SignatureGateWindow {
 public:
  MessageTarget& messages() override { return target; }
  void BringIntoView() override { ++brought_into_view; }
  int ShowMessageBox(const std::string& text, unsigned style) override {
    boxes.push_back({text, style});
    return kIdOk;
  }

  struct Box {
    std::string text;
    unsigned style;
  };
  RecordingMessageTarget target;
  int brought_into_view = 0;
  std::vector<Box> boxes;
};

class SignatureGateTest : public ::testing::Test {
 protected:
  // The default signer has the publisher name and an issuer starting with an accepted prefix, so
  // the signature verifies unless a test changes it.
  void SetUp() override { trust_.signers = {{"Velm AG", "DigiCert High Assurance EV Root CA"}}; }

  bool RunGate(const std::string& path, bool accept_partial_names) {
    SignatureVerifier::Environment env;
    env.trust = &trust_;
    env.tracker = tracker_.get();
    // The exit code goes into exit_code_ instead of ending the process, and sleeps return at once.
    env.set_exit_code = [this](int code) { exit_code_ = code; };
    env.sleep = [](std::chrono::milliseconds) {};
    SignatureVerifier verifier(std::move(env));
    return CheckInstallFileSignature(verifier, path, false, false, false, accept_partial_names,
                                     window_);
  }

  std::vector<uint32_t> PostedMessages() const {
    std::vector<uint32_t> numbers;
    for (const auto& m : window_.target.messages())
      numbers.push_back(m.message);
    return numbers;
  }

  FakeTrustVerifier trust_;
  std::unique_ptr<RecordingActionTracker> tracker_ = std::make_unique<RecordingActionTracker>();
  RecordingGateWindow window_;
  int exit_code_ = 0;
};

// A type must end the path: ".exe.bak" and a bare "exe" fail, case is ignored, and ".partial"
// counts only with the flag and after one of the four types.
TEST(SignatureGateTypeTest, FileTypeRule) {
  struct Case {
    const char* path;
    bool partial_names;
    bool accepted;
  } cases[] = {
      {"/d/SETUP.EXE", false, true},
      {"/d/a.msi", false, true},
      {"/d/a.Cab", false, true},
      {"/d/a.mst", false, true},
      {"/d/setup.exe.partial", true, true},
      {"/d/setup.exe.partial", false, false},
      {"/d/a.MSI.Partial", true, true},
      {"/d/a.zip", true, false},
      {"/d/a.zip.partial", true, false},
      {"/d/a.partial", true, false},
      {"/d/exe", false, false},
      {"/d/a.exe.bak", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsSignedInstallFileType(c.path, c.partial_names), c.accepted)
        << c.path << " partial names " << c.partial_names;
  }
}

// A refused type gets no trust check, box or bring-into-view; only the tracked action,
// WM_INSTALL_FAILED and exit code 218.
TEST_F(SignatureGateTest, RefusesOtherTypesWithoutATrustCheck) {
  EXPECT_FALSE(RunGate("/d/offer.zip", true));
  EXPECT_TRUE(trust_.verified_paths.empty());
  EXPECT_THAT(tracker_->action_names(), ElementsAre("UnsupportedFileType"));
  EXPECT_THAT(PostedMessages(), ElementsAre(WM_INSTALL_FAILED));
  EXPECT_EQ(exit_code_, 218);
  EXPECT_TRUE(window_.boxes.empty());
}

TEST_F(SignatureGateTest, VerifiedFilePasses) {
  EXPECT_TRUE(RunGate("/d/setup.exe.partial", true));
  EXPECT_THAT(trust_.verified_paths, ElementsAre("/d/setup.exe.partial"));
  EXPECT_THAT(tracker_->action_names(), ElementsAre("SignatureVerified"));
  EXPECT_TRUE(PostedMessages().empty());
  EXPECT_TRUE(window_.boxes.empty());
  // The gate sets no exit code on success, so 217 comes through the verifier's environment.
  EXPECT_EQ(exit_code_, 217);
}

TEST_F(SignatureGateTest, UnsignedPackageIsUntrustworthy) {
  // This trust result gives the untrustworthy kind; its action carries the result as eight
  // lower-case hex digits, and the box shows the untrustworthy text with the path filled in.
  trust_.result = 0x800B0100;
  EXPECT_FALSE(RunGate("/d/product.msi", false));
  ASSERT_THAT(tracker_->action_names(), ElementsAre("SignatureUntrustworthy", "SignatureFail"));
  EXPECT_EQ(tracker_->actions()[0].extra, "&wterr=0x800b0100");
  EXPECT_EQ(window_.brought_into_view, 1);
  ASSERT_EQ(window_.boxes.size(), 1u);
  EXPECT_EQ(window_.boxes[0].text,
            "The downloaded file \"/d/product.msi\" seems to be untrustworthy. The origin of the "
            "file couldn't be verified.");
  EXPECT_EQ(window_.boxes[0].style, kMbOk | kMbIconError);
  EXPECT_THAT(PostedMessages(), ElementsAre(WM_SIGNATURE_FAILED));
}

// The path holds brackets of its own. An unreadable signer name puts its certificate error text
// where the code goes; an unknown publisher and an issuer with no accepted prefix both get the
// untrustworthy text.
TEST_F(SignatureGateTest, EachFailureKindHasItsActionAndMessage) {
  struct Case {
    const char* name;
    uint32_t trust_result;
    std::vector<SignerCertificateNames> signers;
    const char* action;
    const char* message;
  } cases[] = {
      {"other trust error",
       0x80070002,
       {{"Velm AG", "DigiCert High Assurance EV Root CA"}},
       "SignatureOtherError",
       "The digital signature of the downloaded file \"/d/[x].exe\" couldn't be verified. The "
       "operating system returned error 0x80070002."},
      {"signer unreadable",
       0,
       {{"", "DigiCert High Assurance EV Root CA"}},
       "SignatureOtherError",
       "The digital signature of the downloaded file \"/d/[x].exe\" couldn't be verified. The "
       "operating system returned error CertSignerNameEmpty."},
      {"other publisher",
       0,
       {{"Someone", "DigiCert High Assurance EV Root CA"}},
       "SignatureNotByVelm",
       "The downloaded file \"/d/[x].exe\" seems to be untrustworthy. The origin of the file "
       "couldn't be verified."},
      {"other issuer",
       0,
       {{"Velm AG", "DigiCert SHA2 Assured ID CA"}},
       "SignatureIssuerUnknown",
       "The downloaded file \"/d/[x].exe\" seems to be untrustworthy. The origin of the file "
       "couldn't be verified."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh fake, tracker and boxes per case; posted messages are not cleared and are not checked
    // in this test.
    trust_ = FakeTrustVerifier();
    trust_.result = c.trust_result;
    trust_.signers = c.signers;
    tracker_ = std::make_unique<RecordingActionTracker>();
    window_.boxes.clear();
    EXPECT_FALSE(RunGate("/d/[x].exe", false));
    // The kind's action is read as second to last, just before "SignatureFail", not by position
    // from the start.
    EXPECT_EQ(tracker_->action_names().end()[-2], c.action);
    EXPECT_EQ(tracker_->action_names().back(), "SignatureFail");
    ASSERT_EQ(window_.boxes.size(), 1u);
    EXPECT_EQ(window_.boxes[0].text, c.message);
  }
}

}  // namespace
}  // namespace velm
