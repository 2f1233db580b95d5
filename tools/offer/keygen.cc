/*
 * Creates the two RSA key pairs the offer tooling signs with, one for configurations and one for
 * external addresses, and prints the public halves as deployment setting lines. KeygenCommand
 * first refuses to run if any of the four target files exists. It then generates each kKeys pair,
 * writes the private key with owner-only permissions and the public key normally, and collects a
 * setting line. The lines are printed only once every file is written.
 */
#include <filesystem>
#include <fstream>
#include <iostream>

#include "common/tool_command.h"
#include "integrity/integrity_constants.h"
#include "integrity/signed_hash.h"
#include "offer/commands.h"
#include "platform/path.h"
#include "platform/rsa_signing.h"

namespace velm::tools {
namespace {

namespace fs = std::filesystem;

struct KeyFiles {
  const char* setting;
  const char* private_name;
  const char* public_name;
};
// Each entry ties a deployment setting name to the file names of its pair. KeygenCommand walks
// this table twice, once to check the names and once to generate.
constexpr KeyFiles kKeys[] = {
    {kConfigurationPublicKeySetting, "configuration_private.pem", "configuration_public.pem"},
    {kAddressPublicKeySetting, "address_private.pem", "address_public.pem"},
};

// Writes a file that must not exist yet. A private key file is readable by its owner only
// before any of the key is written.
Status WriteNewFile(const std::string& path, const std::string& content, bool owner_only) {
  std::ofstream out(path, std::ios::binary);
  if (!out.is_open())
    return Status::Error("cannot create " + path);
  if (owner_only) {
    std::error_code ec;
    // The permissions are replaced while the file is still empty, so the key is never on disk with
    // wider access.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace,
                    ec);
    if (ec)
      return Status::Error("cannot restrict " + path + ": " + ec.message());
  }
  out << content;
  out.close();
  // Checking after close also catches errors raised while the content was being flushed.
  if (!out)
    return Status::Error("cannot write " + path);
  return Status::Ok();
}

}  // namespace

int KeygenCommand(const std::vector<std::string>& args) {
  ArgParser parser(args, {"--out"});
  if (!parser.ok())
    return Fail(parser.error(), 2);
  if (!parser.positional().empty() || !parser.Has("--out")) {
    return Fail("usage: keygen --out DIR", 2);
  }
  const std::string dir = parser.Value("--out");
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec)
    return Fail("cannot create " + dir + ": " + ec.message());
  // Never overwrite a key: a lost private key cannot sign again for installers in the field.
  for (const KeyFiles& k : kKeys) {
    for (const char* name : {k.private_name, k.public_name}) {
      // All four names are checked before any key is made, so a clash stops the run with nothing
      // written.
      if (fs::exists(JoinPath(dir, name), ec)) {
        return Fail(JoinPath(dir, name) + " exists already; choose an empty folder");
      }
    }
  }
  std::vector<std::string> settings_lines;
  for (const KeyFiles& k : kKeys) {
    StatusOr<RsaKeyPairPem> pair = GenerateRsaKeyPair(kSignatureKeyBits);
    if (!pair.ok())
      return Fail(pair.status().message());
    // The generated public PEM is read back to get the key in the form FormatPublicKeySetting
    // takes.
    StatusOr<RsaPublicKey> key = ReadRsaPublicKeyPem(pair->public_pem);
    if (!key.ok())
      return Fail(key.status().message());
    Status written = WriteNewFile(JoinPath(dir, k.private_name), pair->private_pem, true);
    if (written.ok())
      written = WriteNewFile(JoinPath(dir, k.public_name), pair->public_pem, false);
    if (!written.ok())
      return Fail(written.message());
    settings_lines.push_back(std::string(k.setting) + " = " + FormatPublicKeySetting(*key));
  }
  // Printed after the loop, so a failure partway prints no setting lines, though files of earlier
  // pairs may already exist.
  for (const std::string& line : settings_lines)
    std::cout << line << "\n";
  return 0;
}

}  // namespace velm::tools
