/*
 * Tests SignatureVerifier against FakeTrustVerifier and RecordingActionTracker, recording exit
 * codes and waits through Environment functions instead of really exiting or sleeping.
 * MakeVerifier builds a fresh verifier each time, with a fixed GM id, version and partner names.
 * Cases reset trust_, and where needed the tracker, exit codes and waits, before each run so one
 * case's state cannot leak into the next. The cases cover the trust-error mapping, the passing of
 * lifetime signing, the publisher and issuer rules, retried certificate-reading failures and empty
 * certificate names.
 */
#include "integrity/signature_verifier.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/fake/fake_trust_verifier.h"
#include "tracking/recording_action_tracker.h"

namespace velm {
namespace {

using ::testing::ElementsAre;
using Fault = FakeTrustVerifier::Fault;
using SignerRead = SignatureMessage::SignerRead;

class SignatureVerifierTest : public ::testing::Test {
 protected:
  // The lambdas capture this, so a verifier must not outlive the fixture that made it.
  SignatureVerifier MakeVerifier() {
    SignatureVerifier::Environment env;
    env.trust = &trust_;
    env.tracker = tracker_.get();
    env.gm_id = [] { return std::string("gm1"); };
    env.downloaded_version = [] { return std::string("1.2"); };
    env.set_exit_code = [this](int code) { exit_codes_.push_back(code); };
    env.sleep = [this](std::chrono::milliseconds wait) { waits_.push_back(wait.count()); };
    // Two offer-partner names and one cleaner name, so each partner flag can be tested on its own.
    env.partners.offer_partner = {"Offerhub Media Ltd", "Offerhub Distribution Ltd"};
    env.partners.cleaner = "Browsercleaner Software GmbH";
    return SignatureVerifier(std::move(env));
  }

  FakeTrustVerifier trust_;
  // Held by pointer so a test can swap in a fresh tracker. MakeVerifier copies the raw pointer, so
  // it must run after the swap.
  std::unique_ptr<RecordingActionTracker> tracker_ = std::make_unique<RecordingActionTracker>();
  std::vector<int> exit_codes_;
  // Stored as millisecond counts, so 5000 matches kSignerCheckRetryWait.
  std::vector<long long> waits_;
};

// The signers here would all be accepted, so only the trust result decides the kind, the error
// text, the exit code and the tracking parameter.
TEST_F(SignatureVerifierTest, TrustErrorsGiveKindTextExitCodeAndTrackingParameter) {
  struct Case {
    uint32_t result;
    int kind;
    const char* text;
  } cases[] = {
      {0x800B0100, 2, "0x800b0100"},  // no signature
      {0x80096010, 2, "0x80096010"},  // bad digest
      {0x800B0109, 2, "0x800b0109"},  // untrusted root
      {0x800B0112, 2, "0x800b0112"},  // untrusted CA, the last of the list
      {0x80096005, 2, "0x80096005"},  // time stamp
      {0x800B0003, 3, "0x800b0003"},  // not a signable file
      {0x80070002, 3, "0x80070002"},  // missing file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Reset so the fake's call counts and results start fresh for each case.
    trust_ = FakeTrustVerifier();
    trust_.result = c.result;
    trust_.signers = {{"Velm AG", "DigiCert High Assurance Code Signing CA-1"}};
    exit_codes_.clear();
    SignatureVerifier verifier = MakeVerifier();
    // Pre-filled to prove that the method overwrites error_text.
    std::string error = "stale";
    EXPECT_EQ(verifier.VerifyFileSignature("/f/setup.exe", false, false, false, &error), c.kind);
    EXPECT_EQ(error, c.text);
    // Only the trust result becomes the exit code; 217 is never set on this path.
    EXPECT_THAT(exit_codes_, ElementsAre(static_cast<int>(c.result)));
    // The message on this line carries the reason: no certificate is opened after a trust failure.
    EXPECT_EQ(trust_.open_calls, 0) << "signers are read only for a verified file";
    // The parameter rides on the next tracked action.
    tracker_->TrackAction("gm1", "Next", "");
    // The expected parameter is "&wterr=" followed by the same lowercase hex as the error text.
    EXPECT_EQ(tracker_->actions().back().extra, std::string("&wterr=") + c.text);
  }
}

// last_options holds the options of the most recent VerifyFile call, so each value is checked
// right after its call.
TEST_F(SignatureVerifierTest, PassesLifetimeSigningToTheTrustCheck) {
  trust_.signers = {{"Velm AG", "DigiCert High Assurance Code Signing CA-1"}};
  SignatureVerifier verifier = MakeVerifier();
  verifier.VerifyFileSignature("/f/a.msi", false, true, false, nullptr);
  EXPECT_TRUE(trust_.last_options.lifetime_signing);
  verifier.VerifyFileSignature("/f/a.msi", false, false, false, nullptr);
  EXPECT_FALSE(trust_.last_options.lifetime_signing);
}

// Kinds in the table: 0 accepted, 4 publisher refused, 5 issuer refused; the two flags choose
// which partners may sign.
TEST_F(SignatureVerifierTest, AcceptsOnlyAllowedPublishersFromAcceptedIssuers) {
  const SignerCertificateNames velm = {"Velm AG", "DigiCert High Assurance Code Signing CA-1"};
  struct Case {
    const char* name;
    std::vector<SignerCertificateNames> signers;
    bool offer_partners, cleaner;
    int kind;
  } cases[] = {
      {"maker", {velm}, false, false, 0},
      {"case ignored", {{"VELM ag", "digicert HIGH assurance EV Root"}}, false, false, 0},
      {"other DigiCert",
       {{"Velm AG", "DigiCert SHA2 Assured ID Code Signing CA"}},
       false,
       false,
       5},
      {"Symantec", {{"Velm AG", "Symantec Class 3 SHA256 Code Signing CA"}}, false, false, 0},
      {"prefix blank belongs", {{"Velm AG", "SymantecCorp CA"}}, false, false, 5},
      {"VeriSign", {{"Velm AG", "VeriSign Class 3 Code Signing 2010 CA"}}, false, false, 0},
      {"COMODO", {{"Velm AG", "COMODO RSA Code Signing CA"}}, false, false, 0},
      {"name compared whole", {{"Velm AG Ltd", velm.issuer}}, true, true, 4},
      {"offer partner refused", {{"Offerhub Media Ltd", velm.issuer}}, false, true, 4},
      {"offer partner allowed", {{"offerhub distribution ltd", velm.issuer}}, true, false, 0},
      {"cleaner refused", {{"Browsercleaner Software GmbH", velm.issuer}}, true, false, 4},
      {"cleaner allowed", {{"Browsercleaner Software GmbH", velm.issuer}}, false, true, 0},
      {"publisher checked before issuer", {{"Other", "Unknown CA"}}, false, false, 4},
      {"both signers accepted", {velm, {"Velm AG", "COMODO RSA Code Signing CA"}}, false, false, 0},
      {"second signer not by maker", {velm, {"Other Publisher", velm.issuer}}, false, false, 4},
      {"second signer's issuer unknown", {velm, {"Velm AG", "Test CA"}}, false, false, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    trust_ = FakeTrustVerifier();
    trust_.signers = c.signers;
    exit_codes_.clear();
    SignatureVerifier verifier = MakeVerifier();
    std::string error = "stale";
    std::vector<SignerCertificateNames> seen;
    EXPECT_EQ(verifier.VerifyFileSignature("/f/setup.exe", c.offer_partners, false, c.cleaner,
                                           &error, &seen),
              c.kind);
    // Refusals are not reading failures, so error_text ends up empty.
    EXPECT_EQ(error, "");
    // Every case reaches the signer stage, so 217 is the only exit code set.
    EXPECT_THAT(exit_codes_, ElementsAre(217));
    // Accepting or refusing is final, so the signature is opened once with no retry.
    EXPECT_EQ(trust_.open_calls, 1);
    ASSERT_FALSE(seen.empty());
    // The last name seen is that of the signer where the walk stopped. In the two-signer cases
    // size is 2, so index 1 is compared.
    EXPECT_EQ(seen.back().subject, c.signers[seen.size() - 1].subject);
  }
  // Across all cases, no wait was made and no action was tracked.
  EXPECT_TRUE(waits_.empty());
  EXPECT_TRUE(tracker_->actions().empty());
}

// Each fault is queued three times, so every try fails in the same way. The step and index in each
// fault choose where reading breaks.
TEST_F(SignatureVerifierTest, CertificateReadingFailuresAreNamedAndTriedThreeTimes) {
  struct Case {
    Fault fault;
    const char* name;
  } cases[] = {
      {{Fault::Step::kOpen}, "CertCryptQueryObjectError"},
      {{Fault::Step::kReadSigner, 0, SignerRead::kSizeError}, "CertCryptGetSignerSizeError"},
      {{Fault::Step::kReadSigner, 1, SignerRead::kAllocError}, "CertLocalAllocError"},
      {{Fault::Step::kReadSigner, 1, SignerRead::kReadError}, "CertCryptGetSignerError"},
      // No signer at all is not the end of the list.
      {{Fault::Step::kReadSigner, 0, SignerRead::kInvalidIndex}, "CertCryptGetSignerSizeError"},
      {{Fault::Step::kFindCertificate, 1}, "CertNoCertInStore"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    trust_ = FakeTrustVerifier();
    trust_.signers = {{"Velm AG", "DigiCert High Assurance EV Root CA"},
                      {"Velm AG", "DigiCert High Assurance Code Signing CA-1"}};
    trust_.faults = {c.fault, c.fault, c.fault};
    // A new tracker per case; MakeVerifier, called below, takes its pointer.
    tracker_ = std::make_unique<RecordingActionTracker>();
    exit_codes_.clear();
    waits_.clear();
    SignatureVerifier verifier = MakeVerifier();
    std::string error;
    EXPECT_EQ(verifier.VerifyFileSignature("/f/setup.exe", false, false, false, &error), 3);
    EXPECT_EQ(error, c.name);
    EXPECT_EQ(trust_.open_calls, 3);
    // Each failed try reports its failure name as an action, so three tries give three identical
    // names.
    EXPECT_THAT(tracker_->action_names(), ElementsAre(c.name, c.name, c.name));
    EXPECT_EQ(tracker_->actions()[0].gm_id, "gm1");
    EXPECT_EQ(tracker_->actions()[0].downloaded_version, "1.2");
    // Two waits for three tries, with none after the last.
    EXPECT_THAT(waits_, ElementsAre(5000, 5000));
    EXPECT_THAT(exit_codes_, ElementsAre(217));
  }
}

// An empty subject and an empty issuer both give kind 3 with their own failure names, not a
// refusal.
TEST_F(SignatureVerifierTest, EmptyNamesAreReadingFailures) {
  struct Case {
    SignerCertificateNames names;
    const char* failure;
  } cases[] = {{{"", "DigiCert High Assurance EV Root CA"}, "CertSignerNameEmpty"},
               {{"Velm AG", ""}, "CertIssuerNameEmpty"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure);
    trust_ = FakeTrustVerifier();
    trust_.signers = {c.names};
    SignatureVerifier verifier = MakeVerifier();
    std::string error;
    EXPECT_EQ(verifier.VerifyFileSignature("/f/a.cab", false, false, false, &error), 3);
    EXPECT_EQ(error, c.failure);
  }
}

// The single queued fault breaks only the first try. The second try succeeds, giving one tracked
// action, one wait and two opens.
TEST_F(SignatureVerifierTest, PassingRetryEndsTheTries) {
  trust_.signers = {{"Velm AG", "DigiCert High Assurance EV Root CA"}};
  trust_.faults = {{Fault::Step::kFindCertificate, 0}};
  SignatureVerifier verifier = MakeVerifier();
  std::string error;
  EXPECT_EQ(verifier.VerifyFileSignature("/f/setup.exe", false, false, false, &error), 0);
  EXPECT_EQ(trust_.open_calls, 2);
  EXPECT_THAT(tracker_->action_names(), ElementsAre("CertNoCertInStore"));
  EXPECT_THAT(waits_, ElementsAre(5000));
  EXPECT_THAT(exit_codes_, ElementsAre(217));
}

}  // namespace
}  // namespace velm
