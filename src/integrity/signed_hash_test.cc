/*
 * Tests the signature checks end to end with real keys. Two 1024-bit key pairs are made once for
 * the whole program; the signer helpers sign configurations, addresses and installers with the
 * private keys. The tests write the signed files into a temporary directory, run
 * SignedHashVerifier with the public key settings, and compare the outcome and the names a
 * RecordingActionTracker received. The verifier reads its files on every check, so a test can
 * rewrite them between checks. FailingSignatureCrypto makes one chosen cryptographic step fail,
 * which shows that each step has its own failure name.
 */
#include "integrity/signed_hash.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "integrity/integrity_constants.h"
#include "integrity/signature_signer.h"
#include "platform/fake/failing_signature_crypto.h"
#include "platform/rsa_signing.h"
#include "platform/strings.h"
#include "support/temp_dir.h"
#include "tracking/recording_action_tracker.h"

namespace velm {
namespace {

// A private key in PEM form for the signer helpers, paired with its public key in the
// "exponent:modulus" form that ParsePublicKeySetting reads.
struct KeyPair {
  std::string private_pem;
  std::string setting;  // the public key as the deployment setting holds it
};

// Generates a pair, reads the public PEM back into exponent and modulus, and formats that as a
// setting, so the setting is built the same way a deployment would write it.
KeyPair NewKeyPair(int bits) {
  StatusOr<RsaKeyPairPem> pair = GenerateRsaKeyPair(bits);
  EXPECT_TRUE(pair.ok()) << pair.status().message();
  StatusOr<RsaPublicKey> key = ReadRsaPublicKeyPem(pair->public_pem);
  EXPECT_TRUE(key.ok()) << key.status().message();
  return {pair->private_pem, FormatPublicKeySetting(*key)};
}

// Fresh keys for the whole test program: key generation is the slow part.
const KeyPair& ConfigurationKey() {
  // Built on the first call and shared by every test. The two keys are distinct, so a signature
  // made with one key must fail under the other.
  static const KeyPair key = NewKeyPair(1024);
  return key;
}
const KeyPair& AddressKey() {
  static const KeyPair key = NewKeyPair(1024);
  return key;
}

// Returns exactly `size` bytes: it repeats the element until the text is long enough, then cuts
// it. The text may end mid-element, and size 1 gives "<". Only the bytes are signed, so the text
// need not be well-formed XML.
std::string Configuration(size_t size) {
  std::string text = "<?xml version=\"1.0\"?><configuration>";
  while (text.size() < size)
    text += "<file name=\"a.msi\" />";
  text.resize(size);
  return text;
}

// On a signing failure this returns an empty text. The check then refuses it as the wrong size
// instead of the test crashing.
std::string SignedText(const std::string& configuration) {
  StatusOr<std::string> text = SignConfiguration(ConfigurationKey().private_pem, configuration);
  EXPECT_TRUE(text.ok()) << text.status().message();
  return text.ok() ? *text : std::string();
}

class ConfigurationSignatureTest : public ::testing::Test {
 protected:
  // Builds a fresh verifier for each check with the given configuration key and the real address
  // key. The identifiers "gm1" and "16.0.1" are what the tracked actions must carry.
  SignatureCheckResult Check(const std::string& configuration_key,
                             RecordingActionTracker* tracker) {
    SignedHashVerifier verifier(configuration_key, AddressKey().setting);
    return verifier.CheckConfiguration(xml_, hash_, {tracker, "gm1", "16.0.1"});
  }
  SignatureCheckResult Check() { return Check(ConfigurationKey().setting, &tracker_); }

  // Declared before xml_ and hash_, so it is constructed first and its Child can be used in their
  // initializers.
  testing::ScopedTempDir temp_;
  const std::string xml_ = temp_.Child(kConfigurationFileName);
  const std::string hash_ = temp_.Child(kConfigurationHashFileName);
  RecordingActionTracker tracker_;
};

// The same checker is used twice; the second store replaces the first result pair.
TEST_F(ConfigurationSignatureTest, OutcomeReachesTheDigestCheckerAsItsResultPair) {
  const std::string configuration = Configuration(800);
  testing::WriteFile(xml_, configuration);
  testing::WriteFile(hash_, SignedText(configuration));
  Md5Helper checker;
  StoreSignatureResult(Check(), &checker);
  EXPECT_EQ(checker.GetExpected(), "ok");
  EXPECT_EQ(checker.GetComputed(), "ok");
  EXPECT_TRUE(checker.DigestMatches());

  // One appended byte changes the signed bytes, so the stored pair becomes "ok"/"not ok".
  testing::WriteFile(xml_, configuration + " ");
  StoreSignatureResult(Check(), &checker);
  EXPECT_EQ(checker.GetComputed(), "not ok");
  EXPECT_FALSE(checker.DigestMatches());
}

TEST_F(ConfigurationSignatureTest, SignedFilesUpToTheLimitVerifyInEitherLetterCase) {
  // The sizes run from a single byte up to the limit itself, which must still pass; one byte more
  // fails in the next test.
  for (size_t size : {size_t{1}, size_t{4096}, size_t{4097}, kMaxSignedConfigurationSize}) {
    const std::string configuration = Configuration(size);
    const std::string signature = SignedText(configuration);
    ASSERT_EQ(signature.size(), kSignatureTextLength);
    testing::WriteFile(xml_, configuration);
    // The upper-case copy shows that decoding accepts both letter cases.
    for (const std::string& text : {signature, ToUpperAscii(signature)}) {
      testing::WriteFile(hash_, text);
      SignatureCheckResult result = Check();
      EXPECT_TRUE(result.passed) << size << " " << result.failure;
      EXPECT_EQ(result.failure, "");
    }
  }
  // Passing checks track nothing, so the shared tracker must still be empty after every size.
  EXPECT_TRUE(tracker_.actions().empty());
}

// Each way a configuration or its hash file can be wrong, with the name it is tracked under.
TEST_F(ConfigurationSignatureTest, FailuresAreNamedAndTracked) {
  const std::string good = Configuration(2000);
  const std::string good_hash = SignedText(good);
  struct Case {
    const char* name;
    std::function<void(std::string* xml, std::string* hash)> change;
    bool remove_xml = false;
    bool remove_hash = false;
    const char* failure;
  };
  // Toggles the lowest bit of one byte, which is the smallest change a signature must still catch.
  auto flip = [](std::string* text, size_t at) { (*text)[at] ^= 0x01; };
  // A hash file with a trailing line break is 257 bytes and is refused, so the check does no
  // trimming. An empty configuration is not refused by size; it reaches verification and fails at
  // step 12.
  const std::vector<Case> cases = {
      {"no configuration", nullptr, true, false, "FileFailedOpening"},
      {"no hash file", nullptr, false, true, "FileFailedOpeningHash"},
      {"100001 bytes", [](auto* x, auto*) { *x = Configuration(100001); }, false, false,
       "FileFailedTooBig"},
      {"255 characters", [](auto*, auto* h) { h->pop_back(); }, false, false,
       "FileFailedHashWrongSize"},
      {"line break after the hash", [](auto*, auto* h) { *h += "\n"; }, false, false,
       "FileFailedHashWrongSize"},
      {"empty hash file", [](auto*, auto* h) { h->clear(); }, false, false,
       "FileFailedHashWrongSize"},
      {"first byte changed", [&](auto* x, auto*) { flip(x, 0); }, false, false,
       "FileFailedHashAlgorithm12"},
      {"last byte changed", [&](auto* x, auto*) { flip(x, x->size() - 1); }, false, false,
       "FileFailedHashAlgorithm12"},
      {"byte appended", [](auto* x, auto*) { *x += " "; }, false, false,
       "FileFailedHashAlgorithm12"},
      {"empty configuration", [](auto* x, auto*) { x->clear(); }, false, false,
       "FileFailedHashAlgorithm12"},
      {"signature digit changed", [&](auto*, auto* h) { (*h)[100] = (*h)[100] == '0' ? '1' : '0'; },
       false, false, "FileFailedHashAlgorithm12"},
      // A character that is no hexadecimal digit reads as 0; the signature then fails.
      {"non-hex characters", [](auto*, auto* h) { h->replace(10, 4, "zz!?"); }, false, false,
       "FileFailedHashAlgorithm12"},
  };
  // Both files are removed before each case, so a case that leaves a file out never sees the
  // previous case's file.
  for (const Case& c : cases) {
    std::string xml = good, hash = good_hash;
    if (c.change)
      c.change(&xml, &hash);
    std::remove(xml_.c_str());
    std::remove(hash_.c_str());
    if (!c.remove_xml)
      testing::WriteFile(xml_, xml);
    if (!c.remove_hash)
      testing::WriteFile(hash_, hash);
    // A new tracker for each case, so the assertion below finds exactly this case's single action.
    RecordingActionTracker tracker;
    SignatureCheckResult result = Check(ConfigurationKey().setting, &tracker);
    EXPECT_FALSE(result.passed) << c.name;
    EXPECT_EQ(result.failure, c.failure) << c.name;
    EXPECT_FALSE(result.cryptography_error) << c.name;
    ASSERT_EQ(tracker.actions().size(), 1u) << c.name;
    EXPECT_EQ(tracker.actions()[0].action, c.failure);
    EXPECT_EQ(tracker.actions()[0].gm_id, "gm1");
    EXPECT_EQ(tracker.actions()[0].downloaded_version, "16.0.1");
  }
}

// The address key is a well-formed 1024-bit key, so its blob builds and the check fails only at
// verification (step 12). Keys of 2048 or 512 bits, a shortened exponent and settings that do not
// parse all fail while building the 155-byte blob (step 9).
TEST_F(ConfigurationSignatureTest, OnlyTheMatchingOneKilobitKeyVerifies) {
  const std::string configuration = Configuration(500);
  testing::WriteFile(xml_, configuration);
  testing::WriteFile(hash_, SignedText(configuration));
  struct Case {
    std::string key_setting;
    const char* failure;
  } cases[] = {
      {AddressKey().setting, "FileFailedHashAlgorithm12"},
      // Keys the 155-byte blob cannot hold, or settings that are no key at all.
      {NewKeyPair(2048).setting, "FileFailedHashAlgorithm9"},
      {NewKeyPair(512).setting, "FileFailedHashAlgorithm9"},
      {"01:" + ConfigurationKey().setting.substr(7), "FileFailedHashAlgorithm9"},
      {"", "FileFailedHashAlgorithm9"},
      {"010001:not-hex", "FileFailedHashAlgorithm9"},
  };
  // The shared tracker collects these failures, but this test compares only the results.
  for (const Case& c : cases) {
    SignatureCheckResult result = Check(c.key_setting, &tracker_);
    EXPECT_FALSE(result.passed) << c.key_setting;
    EXPECT_EQ(result.failure, c.failure) << c.key_setting;
  }
}

// Every cryptographic step has its own name in both checks; only the two algorithm providers
// count as a cryptography error, and a bad address signature is logged, not tracked.
TEST(SignatureStepTest, EachFailingStepHasItsName) {
  testing::ScopedTempDir temp;
  const std::string configuration = Configuration(300);
  testing::WriteFile(temp.Child("c.xml"), configuration);
  testing::WriteFile(temp.Child("c.hash"), SignedText(configuration));
  const std::string url = "https://downloads.example.com/partner/setup.exe";
  StatusOr<std::string> url_hash = SignAddress(AddressKey().private_pem, url);
  ASSERT_TRUE(url_hash.ok());

  // Steps 1 to 12 are each forced to fail in turn. Step 9 is skipped because the fake cannot fail
  // it: the verifier builds the key blob itself.
  for (int n = 1; n <= 12; ++n) {
    if (n == 9)
      continue;  // the key blob is built by the check itself (tested above)
    const CryptoStep step = static_cast<CryptoStep>(n);
    FailingSignatureCrypto crypto(step);
    SignedHashVerifier verifier(ConfigurationKey().setting, AddressKey().setting, &crypto);
    RecordingActionTracker tracker;
    SignatureCheckResult file =
        verifier.CheckConfiguration(temp.Child("c.xml"), temp.Child("c.hash"), {&tracker});
    // Step 1's name is the bare prefix. Every other step appends its number, for example
    // "FileFailedHashAlgorithm10".
    const std::string suffix = n == 1 ? "" : std::to_string(n);
    EXPECT_FALSE(file.passed);
    EXPECT_EQ(file.failure, "FileFailedHashAlgorithm" + suffix);
    EXPECT_EQ(file.failed_step, step);
    // Only steps 1 and 10 set the cryptography-error flag for the configuration check; the address
    // check never sets it.
    EXPECT_EQ(file.cryptography_error, n == 1 || n == 10) << n;

    // At step 12 the address signature simply does not verify, so no name is given and nothing is
    // tracked. The other steps are tracked under the "UrlHash" prefix after the file's name.
    SignatureCheckResult address = verifier.CheckAddress(url, *url_hash, {&tracker});
    EXPECT_FALSE(address.passed);
    EXPECT_EQ(address.failure, n == 12 ? "" : "UrlHashFailedHashAlgorithm" + suffix);
    EXPECT_FALSE(address.cryptography_error);
    std::vector<std::string> expected = {"FileFailedHashAlgorithm" + suffix};
    if (n != 12)
      expected.push_back("UrlHashFailedHashAlgorithm" + suffix);
    EXPECT_EQ(tracker.action_names(), expected);
  }
}

// The address key verifies the address; a signature made with the configuration key does not.
TEST(AddressSignatureTest, VerifiesWithTheAddressKeyOnly) {
  const std::string url = "http://partner.example.com/files/Setup-2.4.exe?x=1";
  StatusOr<std::string> signature = SignAddress(AddressKey().private_pem, url);
  ASSERT_TRUE(signature.ok()) << signature.status().message();
  StatusOr<std::string> by_configuration_key = SignAddress(ConfigurationKey().private_pem, url);
  ASSERT_TRUE(by_configuration_key.ok());

  SignedHashVerifier verifier(ConfigurationKey().setting, AddressKey().setting);
  RecordingActionTracker tracker;
  SignatureTracking tracking{&tracker, "gm", "v"};
  EXPECT_TRUE(verifier.CheckAddress(url, *signature, tracking).passed);
  EXPECT_TRUE(verifier.CheckAddress(url, ToUpperAscii(*signature), tracking).passed);

  // A wrong signature or another address fails quietly; a signature of the wrong length is
  // tracked as a mismatch.
  EXPECT_FALSE(verifier.CheckAddress(url, *by_configuration_key, tracking).passed);
  // A changed address and a signature from the wrong key both fail without a tracked action.
  EXPECT_FALSE(verifier.CheckAddress(url + "2", *signature, tracking).passed);
  EXPECT_TRUE(tracker.actions().empty());
  // Lengths are cut from the signature written twice, so 257 characters can be made. Each wrong
  // length is tracked as "UrlHashMismatch", which gives the four actions counted below.
  for (size_t length : {size_t{0}, size_t{254}, size_t{255}, size_t{257}}) {
    std::string text = (*signature + *signature).substr(0, length);
    SignatureCheckResult result = verifier.CheckAddress(url, text, tracking);
    EXPECT_FALSE(result.passed) << length;
    EXPECT_EQ(result.failure, "UrlHashMismatch") << length;
  }
  EXPECT_EQ(tracker.actions().size(), 4u);
}

// The signer refuses an empty configuration, one over the size limit and a 2048-bit key, so it
// cannot make a signature the check would reject.
TEST(SignatureSignerTest, RefusesWhatTheInstallerWouldRefuse) {
  EXPECT_FALSE(SignConfiguration(ConfigurationKey().private_pem, "").ok());
  EXPECT_FALSE(SignConfiguration(ConfigurationKey().private_pem, Configuration(100001)).ok());
  EXPECT_FALSE(SignConfiguration(NewKeyPair(2048).private_pem, "<a/>").ok());
  StatusOr<RsaKeyPairPem> pair = GenerateRsaKeyPair(1024);
  ASSERT_TRUE(pair.ok());
  // A public key is no signing key, and a private key is never taken as a public one.
  EXPECT_FALSE(SignConfiguration(pair->public_pem, "<a/>").ok());
  EXPECT_FALSE(ReadRsaPublicKeyPem(pair->private_pem).ok());
  EXPECT_FALSE(SignAddress(ConfigurationKey().private_pem, "").ok());
}

// The newer installer's detached signature: made with the configuration key over the context
// and the file's bytes, checked with the configuration key setting.
TEST(InstallerSignatureTest, VerifiesTheSignedFileAndRefusesEveryOtherPair) {
  // The signature path is derived from the installer path, as the controller derives it.
  testing::ScopedTempDir temp;
  const std::string installer_path = temp.Child("VelmInstaller.exe");
  const std::string signature_path = InstallerSignatureFileNameFor(installer_path);
  EXPECT_EQ(signature_path, temp.Child("VelmInstaller.sig"));
  std::string elf =
      "\x7f"
      "ELF";
  // Makes an installer of 300004 bytes.
  elf += std::string(300000, '\x90');
  StatusOr<std::string> signature = SignInstaller(ConfigurationKey().private_pem, elf);
  ASSERT_TRUE(signature.ok()) << signature.status().message();
  ASSERT_EQ(signature->size(), kSignatureTextLength);
  const std::string configuration = Configuration(700);
  const std::string configuration_signature = SignedText(configuration);

  struct Case {
    const char* name;
    std::string installer;  // empty: no file
    std::string signature;  // "-": no file
    const char* failure;
  };
  // Flips one bit in the middle byte.
  std::string changed = elf;
  changed[changed.size() / 2] ^= 0x01;
  // An empty installer text means no file at all, so no case writes an empty installer. "-" means
  // no signature file.
  const std::vector<Case> cases = {
      {"signed", elf, *signature, ""},
      {"upper-case signature", elf, ToUpperAscii(*signature), ""},
      {"one byte changed", changed, *signature, "NewInstallerFailedHashAlgorithm12"},
      {"byte appended", elf + "x", *signature, "NewInstallerFailedHashAlgorithm12"},
      // A configuration's signature never passes for an installer, even over the same bytes.
      {"configuration signature", configuration, configuration_signature,
       "NewInstallerFailedHashAlgorithm12"},
      {"no installer", "", *signature, "NewInstallerFailedOpening"},
      {"no signature", elf, "-", "NewInstallerFailedOpeningSignature"},
      {"line break after the signature", elf, *signature + "\n",
       "NewInstallerFailedSignatureWrongSize"},
      {"short signature", elf, signature->substr(1), "NewInstallerFailedSignatureWrongSize"},
  };
  SignedHashVerifier verifier(ConfigurationKey().setting, AddressKey().setting);
  for (const Case& c : cases) {
    std::remove(installer_path.c_str());
    std::remove(signature_path.c_str());
    if (!c.installer.empty())
      testing::WriteFile(installer_path, c.installer);
    if (std::string(c.signature) != "-")
      testing::WriteFile(signature_path, c.signature);
    RecordingActionTracker tracker;
    SignatureCheckResult result =
        verifier.CheckInstaller(installer_path, signature_path, {&tracker, "gm1", "v"});
    // A case passes exactly when it names no failure, and a failing case tracks that one name
    // alone.
    EXPECT_EQ(result.passed, std::string(c.failure).empty()) << c.name;
    EXPECT_EQ(result.failure, c.failure) << c.name;
    EXPECT_EQ(tracker.action_names(),
              result.passed ? std::vector<std::string>{} : std::vector<std::string>{c.failure})
        << c.name;
  }

  // Only the configuration key verifies it; the address key does not.
  testing::WriteFile(installer_path, elf);
  testing::WriteFile(signature_path, *signature);
  // This verifier holds the address key in the configuration slot. The installer check uses the
  // configuration key, so it now fails at step 12.
  SignedHashVerifier address_only(AddressKey().setting, AddressKey().setting);
  EXPECT_EQ(address_only.CheckInstaller(installer_path, signature_path).failure,
            "NewInstallerFailedHashAlgorithm12");

  // The signer refuses what the check would refuse.
  EXPECT_FALSE(SignInstaller(ConfigurationKey().private_pem, "").ok());
  EXPECT_FALSE(SignInstaller(NewKeyPair(2048).private_pem, elf).ok());
}

// Only the file name's extension is replaced. With no extension ".sig" is appended, and a dot in a
// directory name does not count.
TEST(InstallerSignatureTest, SignatureNameFollowsTheDigestFileRule) {
  EXPECT_EQ(InstallerSignatureFileNameFor("http://dl.velm.example/stubinfo/stubinstaller_paid/"
                                          "VelmInstaller.exe"),
            "http://dl.velm.example/stubinfo/stubinstaller_paid/VelmInstaller.sig");
  EXPECT_EQ(InstallerSignatureFileNameFor("/w/VelmInstallation"), "/w/VelmInstallation.sig");
  EXPECT_EQ(InstallerSignatureFileNameFor("/w.d/VelmInstallation"), "/w.d/VelmInstallation.sig");
}

// Formatting writes lower-case hexadecimal. Parsing accepts upper case and spaces around each
// part, and refuses a missing part, an odd digit count ("01001") and a non-hex digit.
TEST(PublicKeySettingTest, FormatsAndParsesBothParts) {
  RsaPublicKey key{{0x01, 0x00, 0x01}, {0xC0, 0xFF, 0xEE}};
  EXPECT_EQ(FormatPublicKeySetting(key), "010001:c0ffee");
  StatusOr<RsaPublicKey> back = ParsePublicKeySetting(" 010001 : C0FFEE ");
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->exponent, key.exponent);
  EXPECT_EQ(back->modulus, key.modulus);
  for (const char* bad : {"", "010001", ":c0ffee", "010001:", "01001:c0ffee", "010001:c0ffeg"}) {
    EXPECT_FALSE(ParsePublicKeySetting(bad).ok()) << bad;
  }
}

}  // namespace
}  // namespace velm
