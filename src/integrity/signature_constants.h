#ifndef VELM_INTEGRITY_SIGNATURE_CONSTANTS_H_
#define VELM_INTEGRITY_SIGNATURE_CONSTANTS_H_

// The fixed texts of the signature checks: tracked actions, accepted names, string resources.
namespace velm {

// Tracked actions of the result kinds (the gate reports them) and of the gate itself.
inline constexpr char kActionSignatureVerified[] = "SignatureVerified";
inline constexpr char kActionSignatureUntrustworthy[] = "SignatureUntrustworthy";
inline constexpr char kActionSignatureOtherError[] = "SignatureOtherError";
inline constexpr char kActionSignatureNotByVelm[] = "SignatureNotByVelm";
inline constexpr char kActionSignatureIssuerUnknown[] = "SignatureIssuerUnknown";
inline constexpr char kActionSignatureFail[] = "SignatureFail";
inline constexpr char kActionUnsupportedFileType[] = "UnsupportedFileType";

// Certificate-reading failures: the error text and the tracked action of each.
inline constexpr char kCertCryptQueryObjectError[] = "CertCryptQueryObjectError";
inline constexpr char kCertCryptGetSignerSizeError[] = "CertCryptGetSignerSizeError";
inline constexpr char kCertLocalAllocError[] = "CertLocalAllocError";
inline constexpr char kCertCryptGetSignerError[] = "CertCryptGetSignerError";
inline constexpr char kCertNoCertInStore[] = "CertNoCertInStore";
inline constexpr char kCertSignerNameEmpty[] = "CertSignerNameEmpty";
inline constexpr char kCertIssuerNameEmpty[] = "CertIssuerNameEmpty";

// The maker's publisher name, always accepted.
inline constexpr char kVelmPublisher[] = "Velm AG";
// Accepted issuers: the issuer's simple display name starts with one of these (ignoring case;
// the trailing blanks belong to the prefixes).
inline constexpr const char* kAcceptedIssuerPrefixes[] = {"Symantec ", "VeriSign ", "COMODO RSA",
                                                          "DigiCert High Assurance"};

// The extra tracking parameter that carries a trust error.
inline constexpr char kTrustErrorParameterFormat[] = "&wterr=0x%08x";

// String resources of the gate's messages and their placeholders.
inline constexpr int kIdsSignatureUntrustworthy = 198;
inline constexpr int kIdsSignatureNotVerified = 199;
inline constexpr char kPlaceholderFilePath[] = "[FILE_PATH]";
inline constexpr char kPlaceholderErrorCode[] = "[ERROR_CODE]";

}  // namespace velm

#endif  // VELM_INTEGRITY_SIGNATURE_CONSTANTS_H_
