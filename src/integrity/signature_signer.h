#ifndef VELM_INTEGRITY_SIGNATURE_SIGNER_H_
#define VELM_INTEGRITY_SIGNATURE_SIGNER_H_

#include <string>
#include <string_view>

#include "platform/status.h"

// The vendor's side of integrity/signed_hash.h: makes the signature texts that the installer's
// checks accept. Linked only by the vendor's tool (library velm_integrity_signing), never by the
// installer, which holds no private key.
namespace velm {

// The 256-character signature text of a configuration file's bytes. Refuses an empty
// configuration, one larger than the installer accepts (100000 bytes) and a key that is not a
// 1024-bit RSA private key.
StatusOr<std::string> SignConfiguration(std::string_view private_key_pem,
                                        std::string_view configuration);

// The 256-character signature text of an external address (its UTF-8 bytes), for the
// configuration's `externalUrlHash`. Refuses an empty address and a key of the wrong kind.
StatusOr<std::string> SignAddress(std::string_view private_key_pem, std::string_view url);

// The detached signature text of a newer installer's bytes, made with the configuration key:
// what SignedHashVerifier::CheckInstaller accepts (the signed data is InstallerSignedData).
// Refuses an empty installer, one larger than the check reads, and a key of the wrong kind.
StatusOr<std::string> SignInstaller(std::string_view private_key_pem, std::string_view installer);

}  // namespace velm

#endif  // VELM_INTEGRITY_SIGNATURE_SIGNER_H_
