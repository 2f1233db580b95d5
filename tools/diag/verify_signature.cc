/*
 * Runs the installer's SignatureVerifier on one file and prints its verdict for support. The
 * verifier gets an OpenSSL trust checker built from the chosen roots, a real sleep, and the
 * partner publishers from the deployment settings. The result kind, the error text and each
 * signer's subject and issuer are printed, and only kSignatureVerified exits 0.
 */
#include <iostream>
#include <thread>

#include "common/tool_command.h"
#include "common/tool_settings.h"
#include "diag/commands.h"
#include "integrity/signature_verifier.h"
#include "platform/authenticode/openssl_trust_verifier.h"

namespace velm::tools {

int VerifySignatureCommand(const std::vector<std::string>& args) {
  ArgParser parser(args, {"--roots"}, {"--allow-offer-partners", "--allow-cleaner", "--lifetime"});
  if (!parser.ok())
    return Fail(parser.error(), 2);
  if (parser.positional().size() != 1) {
    return Fail(
        "usage: verify-signature FILE [--allow-offer-partners] [--allow-cleaner] "
        "[--lifetime] [--roots PEM]",
        2);
  }
  // The installer's own deployment settings give the roots and partner names unless --roots
  // names other roots.
  const Settings settings = LoadToolSettings();
  // A --roots value takes precedence over authenticode_trust_roots from the settings.
  const std::string roots = parser.Value("--roots", settings.Get("authenticode_trust_roots"));

  OpenSslTrustVerifier trust(roots);
  SignatureVerifier::Environment env;
  env.trust = &trust;
  // Uses a real sleep, so any waiting the verifier does takes its full time in this tool.
  env.sleep = [](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); };
  env.partners = PartnerPublishers::FromSettings(settings);
  SignatureVerifier verifier(std::move(env));

  std::string error;
  std::vector<SignerCertificateNames> signers;
  // The flags are passed in the verifier's parameter order (partners, lifetime, cleaner), which is
  // not the order of the usage line.
  const int kind = verifier.VerifyFileSignature(
      parser.positional()[0], parser.Has("--allow-offer-partners"), parser.Has("--lifetime"),
      parser.Has("--allow-cleaner"), &error, &signers);
  std::cout << "kind=" << kind << "\n";
  // The error line is printed on every run, whether or not the text is empty.
  std::cout << "error=" << error << "\n";
  for (const SignerCertificateNames& signer : signers) {
    std::cout << "signer subject=\"" << signer.subject << "\" issuer=\"" << signer.issuer << "\"\n";
  }
  return kind == SignatureVerifier::kSignatureVerified ? 0 : 1;
}

}  // namespace velm::tools
