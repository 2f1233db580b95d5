/*
 * Produces the lowercase-hex signature texts of configurations, external addresses and installers
 * from an RSA private key given as PEM. Each public function first checks its input's size and
 * then hands the bytes to the shared Sign helper. Sign derives the public key, runs it through the
 * same key-blob rules the verifier applies, signs with RSA over SHA-512 and checks the signature
 * length before encoding it. Installers are signed over InstallerSignedData, so the context prefix
 * is covered just as CheckInstaller verifies it.
 */
#include "integrity/signature_signer.h"

#include "integrity/integrity_constants.h"
#include "integrity/signed_hash.h"
#include "platform/rsa_signing.h"

namespace velm {
namespace {

StatusOr<std::string> Sign(std::string_view private_key_pem, std::string_view data) {
  // The public half is derived first so it can pass through the verifier's setting text and blob
  // rules before anything is signed; every error is returned as is, so no partial text is ever
  // produced.
  StatusOr<RsaPublicKey> key = PublicKeyOfPrivateKeyPem(private_key_pem);
  if (!key.ok())
    return key.status();
  // The installer only takes a 1024-bit key with a 3-byte exponent; refuse any other here
  // rather than publish a signature it can never accept.
  StatusOr<std::vector<uint8_t>> blob = SignatureKeyBlobFromSetting(FormatPublicKeySetting(*key));
  if (!blob.ok())
    return blob.status();
  StatusOr<std::vector<uint8_t>> signature = SignRsaSha512(private_key_pem, data);
  if (!signature.ok())
    return signature.status();
  // A 1024-bit key gives 128 bytes, which encode to the 256-character text the reading side
  // expects; any other length is refused here.
  if (signature->size() != kSignatureSize) {
    return Status::Error("the signature has " + std::to_string(signature->size()) +
                         " bytes instead of " + std::to_string(kSignatureSize));
  }
  return EncodeSignatureText(*signature);
}

}  // namespace

StatusOr<std::string> SignConfiguration(std::string_view private_key_pem,
                                        std::string_view configuration) {
  if (configuration.empty())
    return Status::Error("the configuration is empty");
  if (configuration.size() > kMaxSignedConfigurationSize) {
    return Status::Error("the configuration has " + std::to_string(configuration.size()) +
                         " bytes; the installer accepts at most " +
                         std::to_string(kMaxSignedConfigurationSize));
  }
  return Sign(private_key_pem, configuration);
}

// Unlike configurations and installers, addresses have no upper size limit here.
StatusOr<std::string> SignAddress(std::string_view private_key_pem, std::string_view url) {
  if (url.empty())
    return Status::Error("the address is empty");
  return Sign(private_key_pem, url);
}

StatusOr<std::string> SignInstaller(std::string_view private_key_pem, std::string_view installer) {
  if (installer.empty())
    return Status::Error("the installer is empty");
  if (installer.size() > kMaxSignedInstallerSize) {
    return Status::Error("the installer has " + std::to_string(installer.size()) +
                         " bytes; the installer signature check reads at most " +
                         std::to_string(kMaxSignedInstallerSize));
  }
  // The size limit applies to the bare installer; the context prefix is added only afterwards,
  // matching CheckInstaller, which also limits the installer's own bytes.
  return Sign(private_key_pem, InstallerSignedData(installer));
}

}  // namespace velm
