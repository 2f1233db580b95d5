#ifndef VELM_INTEGRITY_INTEGRITY_CONSTANTS_H_
#define VELM_INTEGRITY_INTEGRITY_CONSTANTS_H_

#include <cstddef>
#include <cstdint>

// Fixed names, texts and numbers of the digest and signature checks. A text here is written once
// and referenced; the vendor's tool (velm-offer) uses the same values.
namespace velm {

// --- MD5 digests ---
inline constexpr size_t kMd5TextLength = 32;
inline constexpr char kMd5FileExtension[] = ".md5";
inline constexpr char kMd5ListFileExtension[] = ".md5list";
// WM_MD5_PROGRESS is posted each time this many bytes more have been digested.
inline constexpr uint64_t kMd5ProgressStep = 1048576;

inline constexpr char kMd5ErrorCannotOpenPrefix[] = "Cannot open the file [ ";
inline constexpr char kMd5ErrorCannotOpenSuffix[] = " ] !";
inline constexpr char kMd5ErrorCannotReadPrefix[] = "Cannot read the file [ ";
inline constexpr char kMd5ErrorNoMemory[] = "The Memory is not enough !";
inline constexpr char kMd5ErrorNoFile[] = "Have not assign a file !";
inline constexpr char kMd5ErrorNotValid[] = "Have something wrong with MD5!";
inline constexpr char kMd5ErrorUnavailable[] = "MD5 is not available !";
inline constexpr char kMd5NoError[] = "No error";

// Block digest lists: the block size on the first line must be a multiple of this and lie in
// [kMd5ListMinBlockSize, kMd5ListMaxBlockSize].
inline constexpr long long kMd5ListBlockSizeUnit = 4096;
inline constexpr long long kMd5ListMinBlockSize = 1000;
inline constexpr long long kMd5ListMaxBlockSize = 100000000;

// --- Signed configuration hash and signed external addresses ---
inline constexpr char kConfigurationFileName[] = "VelmInstaller2.xml";
inline constexpr char kConfigurationHashFileName[] = "VelmInstaller2.hash";
inline constexpr size_t kMaxSignedConfigurationSize = 100000;
inline constexpr size_t kSignatureTextLength = 256;  // hexadecimal digits
inline constexpr size_t kSignatureSize = 128;        // bytes: a 1024-bit RSA signature
inline constexpr size_t kSignatureKeyExponentSize = 3;
inline constexpr size_t kSignatureKeyModulusSize = 128;
inline constexpr int kSignatureKeyBits = 1024;
inline constexpr size_t kSignatureReadChunk = 4096;

// The deployment settings that hold the two public keys ("<exponent hex>:<modulus hex>").
inline constexpr char kConfigurationPublicKeySetting[] = "configuration_public_key";
inline constexpr char kAddressPublicKeySetting[] = "address_public_key";

// The digest checker's result pair after the configuration check.
inline constexpr char kSignatureCheckOk[] = "ok";
inline constexpr char kSignatureCheckNotOk[] = "not ok";

// Tracked actions of the configuration check.
inline constexpr char kActionFileFailedOpening[] = "FileFailedOpening";
inline constexpr char kActionFileFailedTooBig[] = "FileFailedTooBig";
inline constexpr char kActionFileFailedOpeningHash[] = "FileFailedOpeningHash";
inline constexpr char kActionFileFailedHashWrongSize[] = "FileFailedHashWrongSize";
// Followed by nothing for step 1, else by the step number 2 to 12 (see CryptoStep).
inline constexpr char kActionFileFailedHashAlgorithm[] = "FileFailedHashAlgorithm";

// Tracked actions of the address check.
inline constexpr char kActionUrlHashMismatch[] = "UrlHashMismatch";
// Followed by nothing for step 1, else by the step number 2 to 11; step 12 is only logged.
inline constexpr char kActionUrlHashFailedHashAlgorithm[] = "UrlHashFailedHashAlgorithm";

// --- Detached signature of the newer installer ---
// On Linux the newer installer is an ELF file, which Authenticode cannot cover. The vendor's
// tool publishes beside it a signature text made with the configuration key, in the form of
// "VelmInstaller2.hash", over these context bytes followed by the file's bytes. The context keeps
// a configuration's signature from ever passing as an installer's and the other way round (no
// configuration can start with it: an XML document starts with "<" or white space).
inline constexpr char kInstallerSignatureContext[] = "velm-newer-installer-signature-1\n";
inline constexpr char kInstallerSignatureExtension[] = ".sig";
// Far above any installer; bounds what the check reads into memory.
inline constexpr uint64_t kMaxSignedInstallerSize = 64ull * 1024 * 1024;

// Failures of the installer signature check: logged and tracked under these names.
inline constexpr char kActionNewInstallerFailedOpening[] = "NewInstallerFailedOpening";
inline constexpr char kActionNewInstallerFailedTooBig[] = "NewInstallerFailedTooBig";
inline constexpr char kActionNewInstallerFailedOpeningSignature[] =
    "NewInstallerFailedOpeningSignature";
inline constexpr char kActionNewInstallerFailedSignatureWrongSize[] =
    "NewInstallerFailedSignatureWrongSize";
// Followed by nothing for step 1, else by the step number 2 to 12 (see CryptoStep).
inline constexpr char kActionNewInstallerFailedHashAlgorithm[] = "NewInstallerFailedHashAlgorithm";

}  // namespace velm

#endif  // VELM_INTEGRITY_INTEGRITY_CONSTANTS_H_
