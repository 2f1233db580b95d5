/*
 * Runs the installer's signed-hash check of a configuration file against a hash file and prints
 * either the OK marker or the failure text. The public key comes from a --pubkey PEM file when one
 * is given, otherwise from the stored tool settings.
 */
#include <iostream>

#include "common/tool_command.h"
#include "common/tool_settings.h"
#include "integrity/integrity_constants.h"
#include "integrity/signed_hash.h"
#include "offer/commands.h"
#include "platform/file_util.h"
#include "platform/rsa_signing.h"

namespace velm::tools {

int VerifyConfigCommand(const std::vector<std::string>& args) {
  ArgParser parser(args, {"--pubkey"});
  if (!parser.ok())
    return Fail(parser.error(), 2);
  if (parser.positional().size() != 2) {
    return Fail("usage: verify-config FILE HASHFILE [--pubkey PEM]", 2);
  }
  std::string key_setting;
  if (parser.Has("--pubkey")) {
    StatusOr<std::string> pem = ReadFileToString(parser.Value("--pubkey"));
    if (!pem.ok())
      return Fail(pem.status().message(), 2);
    StatusOr<RsaPublicKey> key = ReadRsaPublicKeyPem(*pem);
    if (!key.ok())
      return Fail(parser.Value("--pubkey") + ": " + key.status().message(), 2);
    // The parsed key is turned into setting-string form, so both key sources reach the verifier
    // the same way.
    key_setting = FormatPublicKeySetting(*key);
  } else {
    key_setting = LoadToolSettings().Get(kConfigurationPublicKeySetting);
  }
  // The installer's own check, with no tracker: the outcome is printed instead.
  SignedHashVerifier verifier(key_setting, "");
  SignatureCheckResult result =
      verifier.CheckConfiguration(parser.positional()[0], parser.positional()[1]);
  std::cout << (result.passed ? kSignatureCheckOk : result.failure) << "\n";
  // Returns 0 when the check passes and 1 when it fails, apart from the 2 used for argument and
  // key errors.
  return result.passed ? 0 : 1;
}

}  // namespace velm::tools
