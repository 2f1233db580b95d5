/*
 * Tests OpenSslTrustVerifier against fixture files built with the tests, with every clock fixed
 * relative to the stored signing time so that results do not depend on the day the tests run. A
 * table maps fixtures, clock offsets and the lifetime option to expected codes. Further tests
 * cover root configuration, signer names read from primary and nested signatures, and damaged
 * copies of fixtures that must give a given code without crashing the signer readers. A last test
 * compares acceptance with an external verification command over every fixture at two times.
 */
#include "platform/authenticode/openssl_trust_verifier.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace velm {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::ScopedTempDir;
using testing::WriteFile;

// 30 × 24 × 3600 = 2,592,000 seconds.
constexpr int64_t kThirtyDays = 30 * 24 * 3600;

// The fixtures the build made (tests/fixtures/authenticode/make_fixtures.sh).
std::string Fixture(const std::string& name) {
  return std::string(VELM_AUTHENTICODE_FIXTURES) + "/" + name;
}
std::string Roots() {
  return Fixture("roots.pem");
}
int64_t SignedAt() {
  // The file holds seconds since 1970 as decimal text; std::stoll throws if it does not.
  return std::stoll(ReadFile(Fixture("signed_at")));
}

// Builds a verifier on the fixture roots whose clock reads the signing time plus `now_offset`.
uint32_t Verify(const std::string& path, int64_t now_offset = 0, bool lifetime = false) {
  const int64_t now = SignedAt() + now_offset;
  OpenSslTrustVerifier verifier(Roots(), [now] { return now; });
  TrustCheckOptions options;
  options.lifetime_signing = lifetime;
  return verifier.VerifyFile(path, options);
}

// Codes are compared as hex text so that a failure prints readable codes; for example 255 prints
// as "0x000000ff".
std::string Hex(uint32_t code) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08x", code);
  return text;
}

TEST(OpenSslTrustVerifierTest, FixturesGiveTheirTrustResults) {
  struct Case {
    const char* file;
    int64_t now_offset;
    bool lifetime;
    uint32_t expected;
  } cases[] = {
      {"pe_velm.exe", 0, false, kTrustOk},
      {"pe64_velm.exe", 0, false, kTrustOk},
      {"pe_velm_ts.exe", 0, false, kTrustOk},
      {"msi_velm.msi", 0, false, kTrustOk},
      {"msi_velm_dse.msi", 0, false, kTrustOk},
      {"msi_velm_ts.msi", 0, false, kTrustOk},
      {"cab_velm.cab", 0, false, kTrustOk},
      {"cab_velm_ts.cab", 0, false, kTrustOk},
      // Trust says nothing about who signed: that is the signer check's business.
      {"pe_other.exe", 0, false, kTrustOk},
      {"pe_velm_sha2_issuer.exe", 0, false, kTrustOk},
      // Nested signatures with other digest algorithms are checked too.
      {"pe_nested_velm.exe", 0, false, kTrustOk},
      {"pe_nested_other.exe", 0, false, kTrustOk},
      {"msi_nested_other.msi", 0, false, kTrustOk},
      {"cab_nested_velm.cab", 0, false, kTrustOk},
      {"pe_unsigned.exe", 0, false, kTrustErrorNoSignature},
      {"msi_unsigned.msi", 0, false, kTrustErrorNoSignature},
      {"cab_unsigned.cab", 0, false, kTrustErrorNoSignature},
      {"pe_velm_tampered.exe", 0, false, kTrustErrorBadDigest},
      {"msi_velm_tampered.msi", 0, false, kTrustErrorBadDigest},
      {"msi_velm_dse_tampered.msi", 0, false, kTrustErrorBadDigest},
      {"cab_velm_tampered.cab", 0, false, kTrustErrorBadDigest},
      {"pe_untrusted_root.exe", 0, false, kTrustErrorUntrustedRoot},
      {"pe_wrong_usage.exe", 0, false, kTrustErrorWrongUsage},
      // The short-lived certificate has expired 30 days later; a time stamp from its lifetime
      // keeps the signature valid, unless lifetime signing is asked for.
      {"pe_short.exe", 0, false, kTrustOk},
      {"pe_short.exe", kThirtyDays, false, kTrustErrorExpired},
      {"pe_short_ts.exe", kThirtyDays, false, kTrustOk},
      {"pe_short_ts.exe", kThirtyDays, true, kTrustErrorExpired},
      {"pe_velm.exe", 0, true, kTrustOk},
      {"no_such_file.exe", 0, false, kTrustErrorFileNotFound},
      {"roots.pem", 0, false, kTrustErrorSubjectFormUnknown},
  };
  // Each failure names the file, the clock offset and the lifetime flag, because a file can appear
  // in several rows.
  for (const Case& c : cases) {
    EXPECT_EQ(Hex(Verify(Fixture(c.file), c.now_offset, c.lifetime)), Hex(c.expected))
        << c.file << " at +" << c.now_offset << "s, lifetime " << c.lifetime;
  }
}

// An empty path loads no root; the rogue root file loads one, which trusts only the fixture
// chained to it.
TEST(OpenSslTrustVerifierTest, TrustsOnlyTheConfiguredRoots) {
  // The signer's chain ends at a root that is not configured: nothing is trusted by default.
  OpenSslTrustVerifier no_roots("");
  EXPECT_EQ(no_roots.root_count(), 0);
  // With no roots, the chain error is not one of ChainErrorCode's named cases, so the code is
  // kTrustErrorChaining rather than kTrustErrorUntrustedRoot.
  EXPECT_EQ(Hex(no_roots.VerifyFile(Fixture("pe_velm.exe"), {})), Hex(kTrustErrorChaining));
  OpenSslTrustVerifier other_roots(Fixture("pki/rogue_root.pem"));
  EXPECT_EQ(other_roots.root_count(), 1);
  EXPECT_EQ(Hex(other_roots.VerifyFile(Fixture("pe_velm.exe"), {})), Hex(kTrustErrorChaining));
  EXPECT_EQ(Hex(other_roots.VerifyFile(Fixture("pe_untrusted_root.exe"), {})), Hex(kTrustOk));
}

// Index 0 is the primary signer and index 1 the nested one; index 2 is invalid because every
// nested signature was readable.
TEST(OpenSslTrustVerifierTest, ReadsSignersOfPrimaryAndNestedSignatures) {
  OpenSslTrustVerifier verifier(Roots());
  std::unique_ptr<SignatureMessage> message =
      verifier.OpenSignature(Fixture("pe_nested_other.exe"));
  ASSERT_TRUE(message);
  const std::string ha_ca = "DigiCert High Assurance Code Signing CA-1 (test)";
  SignerCertificateNames names;
  ASSERT_EQ(message->ReadSigner(0), SignatureMessage::SignerRead::kOk);
  ASSERT_TRUE(message->FindSignerCertificate(0, &names));
  EXPECT_EQ(names.subject, "Velm AG");
  EXPECT_EQ(names.issuer, ha_ca);
  ASSERT_EQ(message->ReadSigner(1), SignatureMessage::SignerRead::kOk);
  ASSERT_TRUE(message->FindSignerCertificate(1, &names));
  EXPECT_EQ(names.subject, "Other Publisher GmbH");
  EXPECT_EQ(names.issuer, ha_ca);
  EXPECT_EQ(message->ReadSigner(2), SignatureMessage::SignerRead::kInvalidIndex);

  // This package has one signer, so index 1 is already out of range.
  message = verifier.OpenSignature(Fixture("msi_velm_dse.msi"));
  ASSERT_TRUE(message);
  ASSERT_TRUE(message->FindSignerCertificate(0, &names));
  EXPECT_EQ(names.subject, "Velm AG");
  EXPECT_EQ(message->ReadSigner(1), SignatureMessage::SignerRead::kInvalidIndex);

  // Unsigned or missing files give no message at all.
  EXPECT_FALSE(verifier.OpenSignature(Fixture("cab_unsigned.cab")));
  EXPECT_FALSE(verifier.OpenSignature(Fixture("no_such_file.cab")));
}

// ---- Damaged files ------------------------------------------------------------------------

std::string Bytes(const std::string& fixture) {
  return ReadFile(Fixture(fixture));
}

// Reads in host byte order, which matches the files' little-endian fields only on little-endian
// hosts.
uint32_t U32At(const std::string& data, size_t offset) {
  uint32_t value = 0;
  std::memcpy(&value, data.data() + offset, 4);
  return value;
}
void PutU32(std::string* data, size_t offset, uint32_t value) {
  std::memcpy(data->data() + offset, &value, 4);
}
void PutU16(std::string* data, size_t offset, uint16_t value) {
  std::memcpy(data->data() + offset, &value, 2);
}

// Offsets of the PE security directory entry (PE32 fixture).
size_t SecurityEntry(const std::string& pe) {
  return U32At(pe, 0x3C) + 24 + 96 + 32;
}

TEST(OpenSslTrustVerifierTest, DamagedFilesGiveACodeAndNeverCrash) {
  const std::string pe = Bytes("pe_velm.exe");
  const std::string cab = Bytes("cab_velm.cab");
  const std::string msi = Bytes("msi_velm.msi");
  const size_t security = SecurityEntry(pe);
  const uint32_t cert_offset = U32At(pe, security);
  ASSERT_GT(cert_offset, 0u);
  const size_t msi_sector = 512;
  // Sector numbers count from the end of a 512-byte header, hence the +1; for example, sector 3
  // starts at byte 2048.
  const size_t msi_directory = (U32At(msi, 48) + 1) * msi_sector;

  struct Case {
    const char* name;
    std::string data;
    uint32_t expected;
  };
  std::vector<Case> cases;
  auto add = [&](const char* name, std::string data, uint32_t expected) {
    cases.push_back({name, std::move(data), expected});
  };
  // Damage the file readers detect gives kTrustErrorSubjectFormUnknown or kTrustErrorNoSignature;
  // damage they pass on shows up as a malformed signature or a bad digest.
  add("empty file", "", kTrustErrorSubjectFormUnknown);
  add("PE cut inside its headers", pe.substr(0, 0x90), kTrustErrorSubjectFormUnknown);
  {
    std::string d = pe;
    PutU32(&d, 0x3C, 0xFFFFFFF0);
    add("PE header offset past the end", d, kTrustErrorSubjectFormUnknown);
  }
  {
    std::string d = pe;
    PutU16(&d, U32At(pe, 0x3C) + 4 + 16, 0xFFFF);
    add("oversized optional header", d, kTrustErrorSubjectFormUnknown);
  }
  {
    std::string d = pe;
    PutU32(&d, security, static_cast<uint32_t>(pe.size()) + 16);
    add("certificate table past the end", d, kTrustErrorNoSignature);
  }
  {
    std::string d = pe;
    PutU32(&d, security + 4, 0xFFFFFFF0);
    add("certificate table size overflowing", d, kTrustErrorNoSignature);
  }
  {
    std::string d = pe;
    PutU32(&d, cert_offset, 0xFFFFFF00);
    add("certificate entry longer than its table", d, kTrustErrorNoSignature);
  }
  {
    std::string d = pe;
    // 64 bytes of the signature's DER are overwritten with the same byte, so ParsePkcs7 rejects
    // it.
    for (size_t i = 0; i < 64; ++i)
      d[cert_offset + 8 + i] = '\x30';
    add("undecodable signature", d, kTrustErrorMalformedSignature);
  }
  add("PE cut inside its signature", pe.substr(0, cert_offset + 100), kTrustErrorNoSignature);
  // The appended bytes change the file's digest, so the digest comparison fails.
  add("data appended after the signature", pe + std::string(8, 'x'), kTrustErrorBadDigest);
  {
    std::string d = cab;
    PutU16(&d, 36, 200);
    add("cabinet with another reserve size", d, kTrustErrorNoSignature);
  }
  {
    std::string d = cab;
    PutU32(&d, 44, 0xFFFFFFF0);
    add("cabinet signature past the end", d, kTrustErrorNoSignature);
  }
  {
    std::string d = cab;
    PutU16(&d, 26, 0xFFFF);
    add("cabinet with too many folders", d, kTrustErrorBadDigest);
  }
  add("cabinet cut short", cab.substr(0, 50), kTrustErrorSubjectFormUnknown);
  add("package cut inside its header", msi.substr(0, 300), kTrustErrorSubjectFormUnknown);
  {
    std::string d = msi;
    PutU32(&d, 44, 0x7FFFFFFF);
    add("package with impossible allocation table", d, kTrustErrorSubjectFormUnknown);
  }
  {
    std::string d = msi;
    // The root's child becomes the root itself.
    PutU32(&d, msi_directory + 76, 0);
    add("package directory with a cycle", d, kTrustErrorSubjectFormUnknown);
  }
  {
    std::string d = msi;
    // The directory's first sector links to itself in the allocation table.
    const uint32_t first_directory = U32At(msi, 48);
    const size_t fat = (U32At(msi, 76) + 1) * msi_sector;
    PutU32(&d, fat + 4 * first_directory, first_directory);
    add("package sector chain that loops", d, kTrustErrorSubjectFormUnknown);
  }

  ScopedTempDir temp;
  // Every case is written to the same path and checked with VerifyFile, then with OpenSignature's
  // readers.
  for (const Case& c : cases) {
    const std::string path = temp.Child("damaged");
    WriteFile(path, c.data);
    EXPECT_EQ(Hex(Verify(path)), Hex(c.expected)) << c.name;
    OpenSslTrustVerifier verifier(Roots());
    std::unique_ptr<SignatureMessage> message = verifier.OpenSignature(path);
    if (message) {
      SignerCertificateNames names;
      // Walks indices until the first result other than kOk; the results of FindSignerCertificate
      // are ignored because only the absence of a crash is tested.
      for (size_t i = 0; message->ReadSigner(i) == SignatureMessage::SignerRead::kOk; ++i) {
        message->FindSignerCertificate(i, &names);
      }
    }
  }
}

// ---- Agreement with an independent implementation --------------------------------------------

bool OsslsigncodeAccepts(const std::string& file, int64_t at) {
  // The same roots serve for code signing and time stamping, distribution points are ignored and
  // the time is fixed; all output is discarded and exit status 0 means accepted.
  const std::string command = "osslsigncode verify -CAfile '" + Roots() + "' -TSA-CAfile '" +
                              Roots() + "' -ignore-cdp -time " + std::to_string(at) + " -in '" +
                              file + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

TEST(OpenSslTrustVerifierTest, AgreesWithOsslsigncodeOnEveryFixture) {
  int checked = 0;
  // Only .exe, .msi and .cab files are compared, each at the signing time and thirty days later.
  for (const fs::directory_entry& entry : fs::directory_iterator(VELM_AUTHENTICODE_FIXTURES)) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".exe" && ext != ".msi" && ext != ".cab")
      continue;
    for (int64_t offset : {int64_t{0}, kThirtyDays}) {
      const bool ours = Verify(entry.path().string(), offset) == kTrustOk;
      EXPECT_EQ(ours, OsslsigncodeAccepts(entry.path().string(), SignedAt() + offset))
          << entry.path().filename() << " at +" << offset << "s";
    }
    ++checked;
  }
  // More than 20 files must have been compared, so an empty or wrong fixture directory fails
  // instead of passing vacuously.
  EXPECT_GT(checked, 20);
}

}  // namespace
}  // namespace velm
