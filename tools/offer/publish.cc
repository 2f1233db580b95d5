/*
 * Collects velm-offer publish's options and the deployment settings into a PublishRequest and lets
 * PublishOffer write the offer's server tree, reading XML through libxml2. The offer file,
 * --files, --key and --out are required. The private keys are read here as PEM text, while the
 * domain suffix and both public keys come from the settings. Notes from PublishOffer go to
 * standard error and the written paths go to standard output.
 */
#include <iostream>

#include "common/tool_command.h"
#include "common/tool_settings.h"
#include "config/offer_publisher.h"
#include "integrity/integrity_constants.h"
#include "offer/commands.h"
#include "platform/file_util.h"
#include "platform/linux/libxml2_reader.h"
#include "platform/strings.h"

namespace velm::tools {
namespace {

constexpr char kUsage[] =
    "usage: publish OFFER_XML --files DIR --key CONFIG_PRIVATE_PEM --out TREE [--gmid ID] "
    "[--prefix URL] [--min-version TEXT] [--installer FILE] [--md5list-block N] "
    "[--address-key PEM]";

}  // namespace

int PublishCommand(const std::vector<std::string>& args) {
  ArgParser parser(args, {"--files", "--key", "--out", "--gmid", "--prefix", "--min-version",
                          "--installer", "--md5list-block", "--address-key"});
  if (!parser.ok())
    return Fail(parser.error(), 2);
  if (parser.positional().size() != 1 || !parser.Has("--files") || !parser.Has("--key") ||
      !parser.Has("--out")) {
    return Fail(kUsage, 2);
  }
  const Settings settings = LoadToolSettings();
  PublishRequest request;
  request.offer_path = parser.positional()[0];
  request.files_folder = parser.Value("--files");
  request.tree = parser.Value("--out");
  request.gm_id = parser.Value("--gmid");
  // --prefix and --min-version are copied only when given, so the request keeps its own values
  // otherwise. --gmid and --installer, by contrast, are always copied.
  if (parser.Has("--prefix"))
    request.prefix = parser.Value("--prefix");
  if (parser.Has("--min-version"))
    request.min_version = parser.Value("--min-version");
  request.installer_path = parser.Value("--installer");
  // The block size must parse and be above zero here; for example, 0 or -4096 exits 2. Any further
  // limit is left to PublishOffer.
  if (parser.Has("--md5list-block") &&
      (!ParseInt64(parser.Value("--md5list-block"), &request.md5list_block_size) ||
       request.md5list_block_size <= 0)) {
    return Fail("--md5list-block needs a block size in bytes", 2);
  }
  // An unreadable key file exits 2, like a malformed call.
  StatusOr<std::string> key = ReadFileToString(parser.Value("--key"));
  if (!key.ok())
    return Fail(key.status().message(), 2);
  request.configuration_private_key_pem = *key;
  if (parser.Has("--address-key")) {
    StatusOr<std::string> address_key = ReadFileToString(parser.Value("--address-key"));
    if (!address_key.ok())
      return Fail(address_key.status().message(), 2);
    request.address_private_key_pem = *address_key;
  }
  request.domain_suffix = settings.Get("maker_domain_suffix");
  request.configuration_public_key = settings.Get(kConfigurationPublicKeySetting);
  request.address_public_key = settings.Get(kAddressPublicKeySetting);

  Libxml2ReaderFactory xml;
  StatusOr<PublishResult> result = PublishOffer(request, &xml);
  if (!result.ok())
    return Fail(result.status().message());
  // Notes are printed only after a successful publish, before the list of written paths.
  for (const std::string& note : result->notes)
    std::cerr << "note: " << note << "\n";
  for (const std::string& path : result->written)
    std::cout << path << "\n";
  return 0;
}

}  // namespace velm::tools
