/*
 * Verifies Authenticode signatures of PE, CAB and MSI files with OpenSSL and exposes their signers
 * for display. VerifyFile opens the file, reads the embedded DER SignedData and hands it to
 * State::VerifySignature. That step checks the content type, parses SpcIndirectDataContent with a
 * small DER reader, rehashes the file through SignedFile::HashContent and verifies the PKCS #7
 * signature. It then checks the first RFC 3161 time stamp, if any, and builds the signer's chain
 * against the X509_STORE the constructor filled. Nested signatures are checked by one level of
 * recursion. OpenSignature instead wraps the parsed message in OpenSslSignatureMessage, which
 * lists primary and nested signer infos by index without verifying them.
 */
#include "platform/authenticode/openssl_trust_verifier.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <ctime>
#include <vector>

#include "log/log.h"
#include "platform/authenticode/signed_file.h"

namespace velm {
namespace {

using authenticode::ContentHasher;
using authenticode::SignedFile;
using authenticode::SignedFileFormat;
using authenticode::TrustStatus;

// Object identifiers of Authenticode.
constexpr char kOidSpcIndirectData[] = "1.3.6.1.4.1.311.2.1.4";
constexpr char kOidSpcPeImageData[] = "1.3.6.1.4.1.311.2.1.15";
constexpr char kOidSpcCabData[] = "1.3.6.1.4.1.311.2.1.25";
constexpr char kOidSpcSipInfo[] = "1.3.6.1.4.1.311.2.1.30";
// Unsigned attribute of a signer info; each of its values is a whole SignedData that
// VerifySignature checks again.
constexpr char kOidNestedSignature[] = "1.3.6.1.4.1.311.2.4.1";
// Unsigned attribute holding an RFC 3161 token; only its first value is checked.
constexpr char kOidRfc3161TimeStamp[] = "1.3.6.1.4.1.311.3.3.1";
// Extended key usage that, like TrustCheckOptions::lifetime_signing, keeps the chain check at
// "now" even when a valid time stamp exists.
constexpr char kOidLifetimeSigning[] = "1.3.6.1.4.1.311.10.3.13";
constexpr char kOidTstInfo[] = "1.2.840.113549.1.9.16.1.4";

// Nested signatures read at most; files carry one or two.
constexpr int kMaxNestedSignatures = 16;

// Deleters for the OpenSSL objects held in std::unique_ptr; each calls the matching free function.
struct Pkcs7Free {
  void operator()(PKCS7* p) const { PKCS7_free(p); }
};
struct BioFree {
  void operator()(BIO* p) const { BIO_free(p); }
};
struct StoreCtxFree {
  void operator()(X509_STORE_CTX* p) const { X509_STORE_CTX_free(p); }
};
struct TstInfoFree {
  void operator()(TS_TST_INFO* p) const { TS_TST_INFO_free(p); }
};
struct AsnObjectFree {
  void operator()(ASN1_OBJECT* p) const { ASN1_OBJECT_free(p); }
};
struct EkuFree {
  void operator()(EXTENDED_KEY_USAGE* p) const { EXTENDED_KEY_USAGE_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
// Frees only the stack: PKCS7_get0_signers hands out certificates that still belong to the
// message.
struct SignersFree {
  void operator()(STACK_OF(X509) * p) const { sk_X509_free(p); }
};
using Pkcs7Ptr = std::unique_ptr<PKCS7, Pkcs7Free>;

// Drains this thread's OpenSSL error queue into one string joined by "; ", so the queue is empty
// afterwards; with nothing queued the result is empty, and each entry is cut to 255 characters.
std::string OpenSslErrors() {
  std::string text;
  while (unsigned long error = ERR_get_error()) {
    char buffer[256];
    ERR_error_string_n(error, buffer, sizeof(buffer));
    if (!text.empty())
      text += "; ";
    text += buffer;
  }
  return text;
}

// Gives the dotted numeric form (no_name = 1), so comparisons against the constants above never
// depend on OpenSSL's short names. Null input, failure or text longer than the 128-byte buffer all
// give an empty string.
std::string OidText(const ASN1_OBJECT* object) {
  if (!object)
    return std::string();
  char buffer[128];
  const int length = OBJ_obj2txt(buffer, sizeof(buffer), object, 1);
  return length > 0 && length < static_cast<int>(sizeof(buffer)) ? std::string(buffer)
                                                                 : std::string();
}

TrustStatus Fail(uint32_t code, std::string message) {
  return TrustStatus::Error(code, std::move(message));
}

// ContentHasher over one EVP digest: the constructor creates and initialises the context, Update
// feeds it, and Finish ends it.
class EvpHasher : public ContentHasher {
 public:
  explicit EvpHasher(const EVP_MD* md) : md_(md), ctx_(EVP_MD_CTX_new()) {
    EVP_DigestInit_ex(ctx_.get(), md_, nullptr);
  }
  void Update(const uint8_t* data, size_t size) override {
    EVP_DigestUpdate(ctx_.get(), data, size);
  }
  std::unique_ptr<ContentHasher> NewOfSameKind() const override {
    return std::make_unique<EvpHasher>(md_);
  }
  std::vector<uint8_t> Finish() override {
    // Sized for the largest digest and then shrunk to what was written; for SHA-256 the result is
    // 32 bytes.
    std::vector<uint8_t> digest(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx_.get(), digest.data(), &length);
    digest.resize(length);
    return digest;
  }
  // Known from the algorithm alone, before Finish is called.
  size_t digest_size() const override { return static_cast<size_t>(EVP_MD_get_size(md_)); }

 private:
  const EVP_MD* md_;
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx_;
};

// ---- A minimal DER reader for the signed content ------------------------------------------

struct Der {
  // A non-owning view; here it points into an ASN1_STRING that belongs to the PKCS7 being checked.
  const uint8_t* data = nullptr;
  size_t size = 0;
};

// Reads one definite-length element off the front of `in`.
bool ReadElement(Der* in, uint8_t* tag, Der* value, Der* whole = nullptr) {
  // At least a tag byte and one length byte are needed.
  if (in->size < 2)
    return false;
  const uint8_t* start = in->data;
  *tag = in->data[0];
  // Only single-byte tags are accepted; the low five bits all set would mean a multi-byte tag.
  if ((*tag & 0x1F) == 0x1F)
    return false;  // multi-byte tags do not occur here
  size_t header = 2;
  size_t length = in->data[1];
  // Long form: the low seven bits count the length bytes, 1 to 4. For example 0x82 0x01 0x2C gives
  // length 300 and a 4-byte header. The indefinite form 0x80 has a count of zero and is rejected.
  if (length & 0x80) {
    const size_t bytes = length & 0x7F;
    if (bytes == 0 || bytes > 4 || in->size < 2 + bytes)
      return false;
    length = 0;
    for (size_t i = 0; i < bytes; ++i)
      length = (length << 8) | in->data[2 + i];
    header += bytes;
  }
  // Compares against the remaining size instead of adding header and length, so a huge length
  // cannot wrap around; in->size >= header already holds here.
  if (length > in->size - header)
    return false;
  // `value` excludes the tag and length; `whole` includes them, which d2i_ASN1_OBJECT needs.
  value->data = in->data + header;
  value->size = length;
  if (whole)
    *whole = {start, header + length};
  // Advancing `in` past the element lets successive calls walk sibling elements.
  in->data += header + length;
  in->size -= header + length;
  return true;
}

// Re-decodes the complete TLV as an ASN1_OBJECT; a decode failure gives an empty string.
std::string ReadOid(const Der& whole) {
  const unsigned char* p = whole.data;
  std::unique_ptr<ASN1_OBJECT, AsnObjectFree> object(
      d2i_ASN1_OBJECT(nullptr, &p, static_cast<long>(whole.size)));
  return OidText(object.get());
}

// SpcIndirectDataContent ::= SEQUENCE {
//   data SEQUENCE { type OBJECT IDENTIFIER, value ANY OPTIONAL },
//   messageDigest SEQUENCE { SEQUENCE { algorithm OBJECT IDENTIFIER, parameters ANY OPTIONAL },
//                            digest OCTET STRING } }
struct IndirectData {
  Der signed_bytes;  // the content without its outer tag and length: what the signature covers
  std::string format_oid;
  std::string digest_oid;
  std::vector<uint8_t> digest;
};

// Walks the fields in order and reads only what is needed; `data`'s value, the algorithm
// parameters and any trailing elements are skipped. On false, `out` may be partly filled.
bool ParseIndirectData(const ASN1_STRING* sequence, IndirectData* out) {
  Der in{ASN1_STRING_get0_data(sequence), static_cast<size_t>(ASN1_STRING_length(sequence))};
  uint8_t tag = 0;
  Der content, data, message_digest, algorithm, element, whole;
  if (!ReadElement(&in, &tag, &content) || tag != 0x30)
    return false;
  // Copied before `content` is consumed below; later ReadElement calls move only the local view.
  out->signed_bytes = content;
  if (!ReadElement(&content, &tag, &data) || tag != 0x30)
    return false;
  // The format OID; the value after it is not read.
  if (!ReadElement(&data, &tag, &element, &whole) || tag != 0x06)
    return false;
  out->format_oid = ReadOid(whole);
  if (!ReadElement(&content, &tag, &message_digest) || tag != 0x30)
    return false;
  if (!ReadElement(&message_digest, &tag, &algorithm) || tag != 0x30)
    return false;
  if (!ReadElement(&algorithm, &tag, &element, &whole) || tag != 0x06)
    return false;
  out->digest_oid = ReadOid(whole);
  if (!ReadElement(&message_digest, &tag, &element) || tag != 0x04)
    return false;
  // The expected file digest, copied out of the signature's buffer.
  out->digest.assign(element.data, element.data + element.size);
  return true;
}

// Supports only SHA-1, SHA-256, SHA-384 and SHA-512; any other OID gives nullptr, which
// VerifySignature reports as kTrustErrorBadAlgorithm.
const EVP_MD* DigestByOid(const std::string& oid) {
  if (oid == "1.3.14.3.2.26")
    return EVP_sha1();
  if (oid == "2.16.840.1.101.3.4.2.1")
    return EVP_sha256();
  if (oid == "2.16.840.1.101.3.4.2.2")
    return EVP_sha384();
  if (oid == "2.16.840.1.101.3.4.2.3")
    return EVP_sha512();
  return nullptr;
}

// The format OID a signature must name for each kind of file; MSI packages use the SIP-info OID.
const char* FormatOid(SignedFileFormat format) {
  switch (format) {
    case SignedFileFormat::kPe:
      return kOidSpcPeImageData;
    case SignedFileFormat::kCab:
      return kOidSpcCabData;
    case SignedFileFormat::kMsi:
      return kOidSpcSipInfo;
  }
  return "";
}

// ---- Certificates ----------------------------------------------------------------------------

// The simple display name: the first common name, else organisational unit, organisation or
// e-mail address.
std::string SimpleDisplayName(const X509_NAME* name) {
  // Tried in this order; for each kind only the first entry of that type is looked at.
  static const int kNids[] = {NID_commonName, NID_organizationalUnitName, NID_organizationName,
                              NID_pkcs9_emailAddress};
  for (int nid : kNids) {
    const int index = X509_NAME_get_index_by_NID(name, nid, -1);
    if (index < 0)
      continue;
    const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, value);
    // A failed conversion or an empty value moves on to the next kind of name.
    if (length <= 0)
      continue;
    std::string text(reinterpret_cast<char*>(utf8), static_cast<size_t>(length));
    // The UTF-8 buffer belongs to the caller and is freed here, before any return.
    OPENSSL_free(utf8);
    if (!text.empty())
      return text;
  }
  return std::string();
}

// Decodes the EKU extension and looks for the dotted OID; a certificate without the extension
// gives false.
bool HasExtendedKeyUsage(X509* cert, const char* oid) {
  std::unique_ptr<EXTENDED_KEY_USAGE, EkuFree> usage(static_cast<EXTENDED_KEY_USAGE*>(
      X509_get_ext_d2i(cert, NID_ext_key_usage, nullptr, nullptr)));
  if (!usage)
    return false;
  for (int i = 0; i < sk_ASN1_OBJECT_num(usage.get()); ++i) {
    if (OidText(sk_ASN1_OBJECT_value(usage.get(), i)) == oid)
      return true;
  }
  return false;
}

// Every certificate of the chain that limits its usages must allow `usage` (an XKU_ bit).
bool ChainAllowsUsage(STACK_OF(X509) * chain, uint32_t usage) {
  // Certificates without an EKU extension impose no limit; anyExtendedKeyUsage satisfies any
  // request.
  for (int i = 0; i < sk_X509_num(chain); ++i) {
    X509* cert = sk_X509_value(chain, i);
    if (!(X509_get_extension_flags(cert) & EXFLAG_XKUSAGE))
      continue;
    if (!(X509_get_extended_key_usage(cert) & (usage | XKU_ANYEKU)))
      return false;
  }
  return true;
}

// Maps the verifier's error to a trust code; any error not listed, for example a missing issuer,
// becomes kTrustErrorChaining.
uint32_t ChainErrorCode(int error) {
  switch (error) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return kTrustErrorExpired;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
      return kTrustErrorUntrustedRoot;
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
      return kTrustErrorCertSignature;
    case X509_V_ERR_INVALID_CA:
    case X509_V_ERR_PATH_LENGTH_EXCEEDED:
      return kTrustErrorBasicConstraints;
    case X509_V_ERR_CERT_REVOKED:
      return kTrustErrorRevoked;
    case X509_V_ERR_CERT_REJECTED:
      return kTrustErrorExplicitDistrust;
    case X509_V_ERR_INVALID_PURPOSE:
      return kTrustErrorWrongUsage;
    default:
      return kTrustErrorChaining;
  }
}

// Converts through struct tm and timegm, so the time is read as UTC; null or unconvertible input
// gives -1, which callers treat as invalid.
int64_t AsnTimeToUnix(const ASN1_TIME* time) {
  struct tm parts;
  std::memset(&parts, 0, sizeof(parts));
  if (!time || ASN1_TIME_to_tm(time, &parts) != 1)
    return -1;
  return static_cast<int64_t>(timegm(&parts));
}

// The signer infos of a SignedData and the certificates that came with it.
STACK_OF(PKCS7_SIGNER_INFO) * SignerInfos(PKCS7* p7) {
  return PKCS7_get_signer_info(p7);
}

// The values of the unsigned attributes of `signer` with this identifier.
std::vector<ASN1_TYPE*> UnsignedAttributeValues(PKCS7_SIGNER_INFO* signer, const char* oid) {
  // Collects the values of every attribute with this OID, in attribute order. The pointers are
  // borrowed from `signer` and live only as long as its PKCS7.
  std::vector<ASN1_TYPE*> values;
  // With no_name = 1 only the dotted form is parsed.
  std::unique_ptr<ASN1_OBJECT, AsnObjectFree> object(OBJ_txt2obj(oid, 1));
  STACK_OF(X509_ATTRIBUTE)* attributes = signer->unauth_attr;
  if (!object || !attributes)
    return values;
  // Each search starts after the previous hit; the first starts at -1.
  for (int at = X509at_get_attr_by_OBJ(attributes, object.get(), -1); at >= 0;
       at = X509at_get_attr_by_OBJ(attributes, object.get(), at)) {
    X509_ATTRIBUTE* attribute = X509at_get_attr(attributes, at);
    for (int i = 0; i < X509_ATTRIBUTE_count(attribute); ++i) {
      values.push_back(X509_ATTRIBUTE_get0_type(attribute, i));
    }
  }
  return values;
}

// A PKCS #7 SignedData held in an attribute value (a SEQUENCE).
Pkcs7Ptr Pkcs7FromAttribute(const ASN1_TYPE* value) {
  // Only a SEQUENCE value can hold the DER of a SignedData; anything else, or a message that is
  // not signedData, gives nullptr.
  if (!value || value->type != V_ASN1_SEQUENCE || !value->value.sequence)
    return nullptr;
  const unsigned char* p = value->value.sequence->data;
  Pkcs7Ptr p7(d2i_PKCS7(nullptr, &p, value->value.sequence->length));
  if (!p7 || !PKCS7_type_is_signed(p7.get()) || !p7->d.sign)
    return nullptr;
  return p7;
}

// Accepts only signedData that carries content, which VerifySignature reads without checking
// again.
Pkcs7Ptr ParsePkcs7(const std::vector<uint8_t>& der) {
  const unsigned char* p = der.data();
  Pkcs7Ptr p7(d2i_PKCS7(nullptr, &p, static_cast<long>(der.size())));
  if (!p7 || !PKCS7_type_is_signed(p7.get()) || !p7->d.sign || !p7->d.sign->contents) {
    return nullptr;
  }
  return p7;
}

}  // namespace

// ---- The verifier ----------------------------------------------------------------------------

struct OpenSslTrustVerifier::State {
  // Loaded by the constructor and then only read; freed by ~State.
  X509_STORE* store = nullptr;
  // Counts the certificates X509_STORE_add_cert accepted.
  int root_count = 0;
  std::function<int64_t()> now;

  ~State() { X509_STORE_free(store); }

  // The injected clock if set, else the system clock, in seconds since 1970.
  int64_t Now() const { return now ? now() : static_cast<int64_t>(std::time(nullptr)); }

  // Builds the chain of `cert` with `untrusted` helpers to the pinned roots at `when`.
  TrustStatus VerifyChain(X509* cert,
                          STACK_OF(X509) * untrusted,
                          int64_t when,
                          uint32_t required_usage,
                          const char* what) const {
    // A fresh context per call: the store supplies the trust anchors and `untrusted` only
    // intermediates.
    std::unique_ptr<X509_STORE_CTX, StoreCtxFree> ctx(X509_STORE_CTX_new());
    if (!ctx || !X509_STORE_CTX_init(ctx.get(), store, cert, untrusted)) {
      return Fail(kTrustErrorChaining, std::string("cannot check the chain of the ") + what);
    }
    // Validity is judged at `when`, which may be a stamped time in the past, rather than at the
    // current time.
    X509_VERIFY_PARAM_set_time(X509_STORE_CTX_get0_param(ctx.get()), static_cast<time_t>(when));
    if (X509_verify_cert(ctx.get()) != 1) {
      const int error = X509_STORE_CTX_get_error(ctx.get());
      // Cleared so that stale entries do not show up in a later OpenSslErrors message.
      ERR_clear_error();
      return Fail(ChainErrorCode(error), std::string("the ") + what + "'s chain is not trusted: " +
                                             X509_verify_cert_error_string(error));
    }
    // Runs after the chain is built, so every certificate up to the root is checked.
    if (!ChainAllowsUsage(X509_STORE_CTX_get0_chain(ctx.get()), required_usage)) {
      // The code follows the request: code signing gives kTrustErrorWrongUsage, and any other
      // usage (time stamping here) gives kTrustErrorTimeStamp.
      return Fail(required_usage == XKU_CODE_SIGN ? kTrustErrorWrongUsage : kTrustErrorTimeStamp,
                  std::string("the ") + what + "'s certificate is not meant for this use");
    }
    return TrustStatus::Ok();
  }

  // Checks an RFC 3161 time stamp over `signer`'s signature value; `time` receives its time.
  TrustStatus VerifyTimeStamp(PKCS7_SIGNER_INFO* signer,
                              const ASN1_TYPE* value,
                              int64_t* time) const {
    // One status shared by the structural failures below.
    const TrustStatus bad = Fail(kTrustErrorTimeStamp, "the time stamp is not valid");
    Pkcs7Ptr token = Pkcs7FromAttribute(value);
    // The token must be signedData whose content is a TSTInfo.
    if (!token || !token->d.sign->contents ||
        OidText(token->d.sign->contents->type) != kOidTstInfo) {
      return bad;
    }
    std::unique_ptr<TS_TST_INFO, TstInfoFree> info(PKCS7_to_TS_TST_INFO(token.get()));
    if (!info)
      return bad;
    // The stamp covers the signature value with the digest its imprint names.
    TS_MSG_IMPRINT* imprint = TS_TST_INFO_get_msg_imprint(info.get());
    const X509_ALGOR* algorithm = TS_MSG_IMPRINT_get_algo(imprint);
    // Any digest OpenSSL knows is accepted here, not only DigestByOid's four.
    const EVP_MD* md = EVP_get_digestbyobj(algorithm->algorithm);
    const ASN1_OCTET_STRING* expected = TS_MSG_IMPRINT_get_msg(imprint);
    // `expected` is not checked here; TS_MSG_IMPRINT_get_msg returns the imprint's own octet
    // string.
    if (!md || !signer->enc_digest)
      return bad;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_length = 0;
    // The imprint must be the digest of the signer's signature value. Lengths are compared first,
    // so memcmp reads only within both buffers.
    if (!EVP_Digest(signer->enc_digest->data, static_cast<size_t>(signer->enc_digest->length),
                    digest, &digest_length, md, nullptr) ||
        static_cast<int>(digest_length) != ASN1_STRING_length(expected) ||
        std::memcmp(digest, ASN1_STRING_get0_data(expected), digest_length) != 0) {
      return Fail(kTrustErrorTimeStamp, "the time stamp is for another signature");
    }
    const int64_t stamped = AsnTimeToUnix(TS_TST_INFO_get_time(info.get()));
    if (stamped < 0)
      return bad;
    // The authority's signature, then its chain at the stamped time.
    if (PKCS7_verify(token.get(), nullptr, nullptr, nullptr, nullptr, PKCS7_NOVERIFY) != 1) {
      return Fail(kTrustErrorTimeStamp,
                  "the time stamp's signature does not verify: " + OpenSslErrors());
    }
    std::unique_ptr<STACK_OF(X509), SignersFree> signers(
        PKCS7_get0_signers(token.get(), nullptr, 0));
    // The token must have exactly one signer certificate.
    if (!signers || sk_X509_num(signers.get()) != 1)
      return bad;
    // Intermediates come from the token's own certificate set, and the time-stamping usage is
    // required.
    TrustStatus chain = VerifyChain(sk_X509_value(signers.get(), 0), token->d.sign->cert, stamped,
                                    XKU_TIMESTAMP, "time-stamp authority");
    if (!chain.ok())
      return Fail(kTrustErrorTimeStamp, chain.message);
    *time = stamped;
    return TrustStatus::Ok();
  }

  // Verifies one signature over `file`; nested signatures too when `nested_allowed`.
  TrustStatus VerifySignature(PKCS7* p7,
                              SignedFile& file,
                              const TrustCheckOptions& options,
                              bool nested_allowed) const {
    // Callers guarantee that `contents` is not null: ParsePkcs7 checks it, and the nested loop
    // below checks it too.
    if (OidText(p7->d.sign->contents->type) != kOidSpcIndirectData) {
      return Fail(kTrustErrorMalformedSignature, "the signature's content is not Authenticode's");
    }
    STACK_OF(PKCS7_SIGNER_INFO)* infos = SignerInfos(p7);
    if (!infos || sk_PKCS7_SIGNER_INFO_num(infos) != 1) {
      return Fail(kTrustErrorMalformedSignature, "the signature must have exactly one signer");
    }
    PKCS7_SIGNER_INFO* signer_info = sk_PKCS7_SIGNER_INFO_value(infos, 0);
    // For a content type that is not a PKCS #7 type, OpenSSL keeps the content as an ASN1_TYPE in
    // d.other.
    const ASN1_TYPE* content = p7->d.sign->contents->d.other;
    IndirectData indirect;
    if (!content || content->type != V_ASN1_SEQUENCE ||
        !ParseIndirectData(content->value.sequence, &indirect)) {
      return Fail(kTrustErrorMalformedSignature, "the signed content cannot be read");
    }
    // For example, a CAB signature copied into a PE file names the CAB format OID and is rejected
    // here.
    if (indirect.format_oid != FormatOid(file.format())) {
      return Fail(kTrustErrorBadDigest,
                  "the signature is for another kind of file (" + indirect.format_oid + ")");
    }
    const EVP_MD* md = DigestByOid(indirect.digest_oid);
    if (!md) {
      return Fail(kTrustErrorBadAlgorithm, "unsupported digest algorithm " + indirect.digest_oid);
    }
    // SignedFile decides which bytes of its format are hashed; its own errors are returned
    // unchanged.
    EvpHasher hasher(md);
    TrustStatus status = file.HashContent(hasher);
    if (!status.ok())
      return status;
    // Compared as byte vectors, so a digest of a different length also fails.
    if (hasher.Finish() != indirect.digest) {
      return Fail(kTrustErrorBadDigest, "the file's digest does not match its signature");
    }

    // The signer's certificate is found by issuer and serial among the message's certificates;
    // when it is absent, the queued errors are dropped.
    std::unique_ptr<STACK_OF(X509), SignersFree> signers(PKCS7_get0_signers(p7, nullptr, 0));
    if (!signers || sk_X509_num(signers.get()) != 1) {
      ERR_clear_error();
      return Fail(kTrustErrorNoSignerCert, "the signer's certificate is not in the signature");
    }
    X509* signer = sk_X509_value(signers.get(), 0);
    // Every digest algorithm the signature names must be known: PKCS7_verify would otherwise
    // fail inside and, in OpenSSL 3.0, leak the copy it made of the content.
    for (int i = 0; i < sk_X509_ALGOR_num(p7->d.sign->md_algs); ++i) {
      if (!EVP_get_digestbyobj(sk_X509_ALGOR_value(p7->d.sign->md_algs, i)->algorithm)) {
        return Fail(kTrustErrorBadAlgorithm, "the signature names an unknown digest algorithm");
      }
    }
    // BIO_new_mem_buf reads the bytes in place, so they must outlive the BIO; they belong to `p7`,
    // which does.
    std::unique_ptr<BIO, BioFree> signed_content(
        BIO_new_mem_buf(indirect.signed_bytes.data, static_cast<int>(indirect.signed_bytes.size)));
    // signed_bytes is passed as the detached content that PKCS7_verify digests against the signed
    // attributes and the signature. NOVERIFY leaves the chain to VerifyChain, and BINARY prevents
    // text-mode translation.
    if (!signed_content || PKCS7_verify(p7, nullptr, nullptr, signed_content.get(), nullptr,
                                        PKCS7_NOVERIFY | PKCS7_BINARY) != 1) {
      return Fail(kTrustErrorBadDigest, "the signature does not verify: " + OpenSslErrors());
    }

    // The chain is checked at the time stamp's time when there is a valid one, unless the
    // signature must outlive its certificate only as long as the certificate itself.
    int64_t when = Now();
    const std::vector<ASN1_TYPE*> stamps =
        UnsignedAttributeValues(signer_info, kOidRfc3161TimeStamp);
    // Only the first stamp is checked. An invalid stamp fails the whole signature instead of
    // falling back to "now".
    if (!stamps.empty()) {
      int64_t stamped = 0;
      status = VerifyTimeStamp(signer_info, stamps.front(), &stamped);
      if (!status.ok())
        return status;
      // With lifetime signing, from the options or the signer's EKU, `when` stays at now. For
      // example, pe_short_ts.exe thirty days later fails as expired.
      if (!options.lifetime_signing && !HasExtendedKeyUsage(signer, kOidLifetimeSigning)) {
        when = stamped;
      }
    }
    // Intermediates come from the message's certificate set, and code signing is required of every
    // certificate that limits its usages.
    status = VerifyChain(signer, p7->d.sign->cert, when, XKU_CODE_SIGN, "signer");
    if (!status.ok())
      return status;

    // Recursion stops at one level: a nested signature's own nested attributes are not followed.
    if (!nested_allowed)
      return TrustStatus::Ok();
    const std::vector<ASN1_TYPE*> nested =
        UnsignedAttributeValues(signer_info, kOidNestedSignature);
    // More than 16 nested signatures is an error here.
    if (static_cast<int>(nested.size()) > kMaxNestedSignatures) {
      return Fail(kTrustErrorMalformedSignature, "too many nested signatures");
    }
    for (const ASN1_TYPE* value : nested) {
      Pkcs7Ptr inner = Pkcs7FromAttribute(value);
      if (!inner || !inner->d.sign->contents) {
        return Fail(kTrustErrorMalformedSignature, "a nested signature cannot be read");
      }
      // Each nested signature rehashes the same file with its own digest algorithm, under the same
      // options; the first failure ends the check.
      status = VerifySignature(inner.get(), file, options, /*nested_allowed=*/false);
      if (!status.ok()) {
        // The code is kept; only the message is prefixed.
        status.message = "nested signature: " + status.message;
        return status;
      }
    }
    return TrustStatus::Ok();
  }
};

namespace {

// The embedded signature with the signers of the primary and nested signatures in order.
class OpenSslSignatureMessage : public SignatureMessage {
 public:
  // signers_ first lists the primary's signer infos, then the signers of each nested signature in
  // attribute order. Their pointers stay valid because messages_ owns every PKCS7, and moving a
  // unique_ptr does not move the object it holds.
  explicit OpenSslSignatureMessage(Pkcs7Ptr primary) {
    AddSigners(primary.get());
    STACK_OF(PKCS7_SIGNER_INFO)* infos = SignerInfos(primary.get());
    for (int i = 0; infos && i < sk_PKCS7_SIGNER_INFO_num(infos); ++i) {
      const std::vector<ASN1_TYPE*> nested =
          UnsignedAttributeValues(sk_PKCS7_SIGNER_INFO_value(infos, i), kOidNestedSignature);
      // Here extra nested signatures are ignored after 16 per signer instead of being an error;
      // unreadable ones set the flag and are skipped.
      for (size_t n = 0; n < nested.size() && n < kMaxNestedSignatures; ++n) {
        Pkcs7Ptr inner = Pkcs7FromAttribute(nested[n]);
        if (!inner) {
          unreadable_ = true;
          continue;
        }
        AddSigners(inner.get());
        messages_.push_back(std::move(inner));
      }
    }
    // Moved in last, after every use of primary.get() above; the address its signers point into
    // does not change.
    messages_.push_back(std::move(primary));
  }

  // Nothing is verified here. For example, with two signers and one unreadable nested signature,
  // indices 0 and 1 give kOk, 2 gives kReadError and 3 gives kInvalidIndex.
  SignerRead ReadSigner(size_t index) override {
    if (index < signers_.size())
      return SignerRead::kOk;
    // A nested signature that could not be read is a signer that could not be read.
    return unreadable_ && index == signers_.size() ? SignerRead::kReadError
                                                   : SignerRead::kInvalidIndex;
  }

  // Looks the certificate up by issuer and serial in the certificate set of the message the signer
  // came from. It returns false for an index out of range, a signer info without issuer and
  // serial, or a missing certificate.
  bool FindSignerCertificate(size_t index, SignerCertificateNames* names) override {
    if (index >= signers_.size())
      return false;
    const Signer& signer = signers_[index];
    PKCS7_ISSUER_AND_SERIAL* id = signer.info->issuer_and_serial;
    if (!id)
      return false;
    X509* cert = X509_find_by_issuer_and_serial(signer.certificates, id->issuer, id->serial);
    if (!cert)
      return false;
    names->subject = SimpleDisplayName(X509_get_subject_name(cert));
    names->issuer = SimpleDisplayName(X509_get_issuer_name(cert));
    return true;
  }

 private:
  struct Signer {
    // Borrowed from a PKCS7 held in messages_.
    PKCS7_SIGNER_INFO* info;
    // The certificate set of the same message, also borrowed.
    STACK_OF(X509) * certificates;
  };

  void AddSigners(PKCS7* p7) {
    STACK_OF(PKCS7_SIGNER_INFO)* infos = SignerInfos(p7);
    for (int i = 0; infos && i < sk_PKCS7_SIGNER_INFO_num(infos); ++i) {
      signers_.push_back({sk_PKCS7_SIGNER_INFO_value(infos, i), p7->d.sign->cert});
    }
  }

  std::vector<Pkcs7Ptr> messages_;  // own what signers_ points into
  std::vector<Signer> signers_;
  // Set when at least one nested signature could not be decoded.
  bool unreadable_ = false;
};

}  // namespace

// The store is created even without roots, so VerifyChain always has a store; an empty one makes
// every chain fail.
OpenSslTrustVerifier::OpenSslTrustVerifier(const std::string& roots_pem_path,
                                           std::function<int64_t()> now)
    : state_(std::make_unique<State>()) {
  state_->now = std::move(now);
  state_->store = X509_STORE_new();
  if (roots_pem_path.empty()) {
    VLOG_ERROR("No Authenticode trust roots are configured; no signed file will be trusted");
    return;
  }
  std::unique_ptr<BIO, BioFree> bio(BIO_new_file(roots_pem_path.c_str(), "r"));
  if (!bio) {
    VLOG_ERROR("Cannot read the Authenticode trust roots " << roots_pem_path << ": "
                                                           << OpenSslErrors());
    return;
  }
  // Reads certificates until PEM reading fails. The store keeps its own reference to each
  // certificate it accepts, so the local copy is freed every time.
  while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
    if (X509_STORE_add_cert(state_->store, cert) == 1)
      ++state_->root_count;
    X509_free(cert);
  }
  ERR_clear_error();  // the end of the file reads as an error
  // Zero accepted certificates is only logged; the verifier still works and trusts nothing.
  if (state_->root_count == 0) {
    VLOG_ERROR("The Authenticode trust roots file " << roots_pem_path << " holds no certificate");
  }
}

OpenSslTrustVerifier::~OpenSslTrustVerifier() = default;

int OpenSslTrustVerifier::root_count() const {
  return state_->root_count;
}

// Each step runs only if the previous one succeeded; the first failure's code is returned, and
// every failure is logged with the path.
uint32_t OpenSslTrustVerifier::VerifyFile(const std::string& path,
                                          const TrustCheckOptions& options) {
  std::unique_ptr<SignedFile> file;
  TrustStatus status = authenticode::OpenSignedFile(path, &file);
  std::vector<uint8_t> der;
  if (status.ok())
    status = file->ReadSignature(&der);
  Pkcs7Ptr p7;
  if (status.ok()) {
    // A signature that does not parse, or is not signedData with content, is reported as
    // malformed.
    p7 = ParsePkcs7(der);
    if (!p7)
      status = Fail(kTrustErrorMalformedSignature, "the embedded signature cannot be read");
  }
  if (status.ok())
    status = state_->VerifySignature(p7.get(), *file, options, true);
  // Cleared on every path so that errors do not carry over to the caller or to the next check on
  // this thread.
  ERR_clear_error();
  if (!status.ok()) {
    VLOG_ERROR("Authenticode check of " << path << ": " << status.message);
  }
  return status.code;
}

// Parses the signature without verifying anything; the SignedFile is closed on return because the
// message keeps only the parsed PKCS7. Any failure is logged and gives nullptr.
std::unique_ptr<SignatureMessage> OpenSslTrustVerifier::OpenSignature(const std::string& path) {
  std::unique_ptr<SignedFile> file;
  std::vector<uint8_t> der;
  TrustStatus status = authenticode::OpenSignedFile(path, &file);
  if (status.ok())
    status = file->ReadSignature(&der);
  Pkcs7Ptr p7 = status.ok() ? ParsePkcs7(der) : nullptr;
  ERR_clear_error();
  if (!p7) {
    VLOG_ERROR("Cannot open the signature of " << path << ": "
                                               << (status.ok() ? "undecodable" : status.message));
    return nullptr;
  }
  return std::make_unique<OpenSslSignatureMessage>(std::move(p7));
}

}  // namespace velm
