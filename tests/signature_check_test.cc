// The signature checks end to end: SignatureVerifier on the OpenSSL trust verification, over
// the signed fixtures the build made.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "integrity/signature_gate.h"
#include "integrity/signature_verifier.h"
#include "platform/authenticode/openssl_trust_verifier.h"
#include "platform/fake/recording_message_target.h"
#include "tracking/recording_action_tracker.h"

namespace velm {
namespace {

// The path is built from the build-defined VELM_AUTHENTICODE_FIXTURES folder. Nothing checks the
// file exists, so a missing fixture shows up only as the verifier's result.
std::string Fixture(const std::string& name) {
  return std::string(VELM_AUTHENTICODE_FIXTURES) + "/" + name;
}

class SignatureCheckTest : public ::testing::Test {
 protected:
  // A new verifier is built on each call. Cases share trust_ and tracker_ but no verifier state,
  // and two further flags are always false.
  SignatureVerifier::verification_result Check(const std::string& file,
                                               bool offer_partners,
                                               std::string* error = nullptr) {
    SignatureVerifier verifier(Environment());
    return verifier.VerifyFileSignature(Fixture(file), offer_partners, false, false, error);
  }

  SignatureVerifier::Environment Environment() {
    SignatureVerifier::Environment env;
    env.trust = &trust_;
    env.tracker = &tracker_;
    // A no-op sleep makes any wait the verifier asks for cost nothing.
    env.sleep = [](std::chrono::milliseconds) {};
    // These two signer names apply only to checks made with offer_partners true.
    env.partners.offer_partner = {"Offerhub Media Ltd", "Offerhub Distribution Ltd"};
    return env;
  }

  // Trust anchors come only from roots.pem, so pe_untrusted_root gets the same result as a
  // tampered file.
  OpenSslTrustVerifier trust_{Fixture("roots.pem")};
  RecordingActionTracker tracker_;
};

// pe_partner appears twice: 4 without the partner flag, 0 with it.
TEST_F(SignatureCheckTest, KindsOfSignedFixtures) {
  struct Case {
    const char* file;
    bool offer_partners;
    int kind;
  } cases[] = {
      {"pe_velm.exe", false, 0},
      {"msi_velm.msi", false, 0},
      {"msi_velm_dse.msi", false, 0},
      {"cab_velm.cab", false, 0},
      {"pe_velm_sha2_issuer.exe", false, 5},  // "Velm AG" from a DigiCert SHA2 CA
      {"pe_other.exe", true, 4},
      {"pe_partner.exe", false, 4},
      {"pe_partner.exe", true, 0},
      {"pe_nested_velm.exe", false, 0},
      {"cab_nested_velm.cab", false, 0},
      {"pe_nested_other.exe", false, 4},  // both signers must be accepted
      {"msi_nested_other.msi", false, 4},
      {"pe_velm_tampered.exe", false, 2},
      {"pe_untrusted_root.exe", false, 2},
      {"pe_wrong_usage.exe", false, 2},
  };
  for (const Case& c : cases) {
    // Streaming the file name identifies the failing row, which the loop would otherwise hide.
    EXPECT_EQ(Check(c.file, c.offer_partners), c.kind) << c.file;
  }
}

TEST_F(SignatureCheckTest, UnsignedPackageIsRefusedByTheGate) {
  // The stub records the box text and returns 1 from every message box.
  class Window : public SignatureGateWindow {
   public:
    MessageTarget& messages() override { return target; }
    void BringIntoView() override {}
    int ShowMessageBox(const std::string& box_text, unsigned) override {
      text = box_text;
      return 1;
    }
    RecordingMessageTarget target;
    std::string text;
  } window;
  SignatureVerifier verifier(Environment());
  const std::string path = Fixture("msi_unsigned.msi");
  EXPECT_FALSE(CheckInstallFileSignature(verifier, path, false, false, false, false, window));
  // The two actions must come in this order, and the first carries the verifier's error code in
  // extra.
  EXPECT_THAT(tracker_.action_names(),
              ::testing::ElementsAre("SignatureUntrustworthy", "SignatureFail"));
  EXPECT_EQ(tracker_.actions()[0].extra, "&wterr=0x800b0100");
  EXPECT_EQ(window.text, "The downloaded file \"" + path +
                             "\" seems to be untrustworthy. The origin of the file couldn't be "
                             "verified.");
}

}  // namespace
}  // namespace velm
