/*
 * Reads a PEM private key from the --key file, signs the single URL argument with SignAddress, and
 * prints the signature on one line.
 */
#include <iostream>

#include "common/tool_command.h"
#include "integrity/signature_signer.h"
#include "offer/commands.h"
#include "platform/file_util.h"

namespace velm::tools {

int SignUrlCommand(const std::vector<std::string>& args) {
  ArgParser parser(args, {"--key"});
  if (!parser.ok())
    return Fail(parser.error(), 2);
  // Exactly one positional URL plus a --key value is required; anything else is a usage error that
  // returns 2.
  if (parser.positional().size() != 1 || !parser.Has("--key")) {
    return Fail("usage: sign-url URL --key PEM", 2);
  }
  StatusOr<std::string> key = ReadFileToString(parser.Value("--key"));
  if (!key.ok())
    return Fail(key.status().message());
  StatusOr<std::string> signature = SignAddress(*key, parser.positional()[0]);
  if (!signature.ok())
    return Fail(signature.status().message());
  std::cout << *signature << "\n";
  return 0;
}

}  // namespace velm::tools
