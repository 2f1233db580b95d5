// velm-offer: what the vendor runs to prepare and publish an offer.
#include "common/tool_command.h"
#include "offer/commands.h"

// Builds velm-offer's command table and passes it with argc and argv to RunTool, and main returns
// RunTool's result as the exit code.
int main(int argc, char** argv) {
  using velm::tools::ToolCommand;
  // Each entry holds the command name, its usage line, its help text and the function from
  // offer/commands.h. Some usage strings repeat the ones the functions print on a malformed call,
  // such as kUsage in lint and publish, so a new option has to be added in both places. The help
  // texts also state limits kept in code elsewhere: sign-config's size cap, checked against
  // kMaxSignedConfigurationSize, and md5list's block sizes, checked by IsValidMd5ListBlockSize.
  // They must follow those values when the values change.
  const std::vector<ToolCommand> commands = {
      {"stamp-gmid", "INSTALLER GMID --out FILE",
       "Writes a copy of INSTALLER that carries GMID, so that it installs that offer.",
       velm::tools::StampGmIdCommand},
      {"keygen", "--out DIR",
       "Writes new 1024-bit RSA key pairs for configurations and for external addresses (PEM) "
       "into DIR and prints the public keys as deployment settings.",
       velm::tools::KeygenCommand},
      {"sign-config", "FILE --key PEM [--out HASHFILE]",
       "Writes the 256-character signature of the configuration FILE (default: "
       "VelmInstaller2.hash beside FILE); refuses a file over 100000 bytes.",
       velm::tools::SignConfigCommand},
      {"verify-config", "FILE HASHFILE [--pubkey PEM]",
       "Runs the installer's signature check; prints \"ok\" (exit 0) or the failure name "
       "(exit 1). Without --pubkey the configuration key of the deployment settings is used.",
       velm::tools::VerifyConfigCommand},
      {"sign-url", "URL --key PEM",
       "Prints the 256-character signature of an external address (externalUrlHash).",
       velm::tools::SignUrlCommand},
      {"md5", "FILE [--print]",
       "Writes FILE's MD5 digest (32 lower-case hexadecimal digits) into the digest file the "
       "installer looks for (the extension replaced by .md5), or prints it.",
       velm::tools::Md5Command},
      {"md5list", "FILE --block-size N [--print]",
       "Writes FILE's block digest list for block repair (first line N, then one digest per "
       "block) as FILE up to its last \".\" + .md5list, or prints it. N: a multiple of 4096 "
       "up to 100000000.",
       velm::tools::Md5ListCommand},
      {"lint",
       "FILE [--choice C] [--case C] [--download-version V] [--language CULTURE] "
       "[--os MAJOR.MINOR[.SP][:server]] [--country CODE] [--reg-value PATH]... "
       "[--product NAME]... [--time SECONDS] [--tick MS] [--url-pubkey PEM]",
       "Reads the configuration FILE exactly as the installer does and prints the resulting "
       "model as one JSON object (exit 0), or the model with \"parsed\": false and the logged "
       "\"error\" (exit 1). The options preset what the installer would preset (choice, case, "
       "download version, language) and what the machine would answer (Windows version, "
       "country code, registry values that exist, installed products, clock and tick count for "
       "the case pick); the installer's log lines go to standard error.",
       velm::tools::LintCommand},
      {"publish",
       "OFFER_XML --files DIR --key CONFIG_PRIVATE_PEM --out TREE [--gmid ID] [--prefix URL] "
       "[--min-version TEXT] [--installer FILE] [--md5list-block N] [--address-key PEM]",
       "Writes the static server tree of the offer into TREE (created, or added to: other "
       "offers stay): update10.php, stubinfo/stubinstaller_paid/MinVersion.txt, "
       "stubinfo/GMID/VelmInstaller2.xml with its signed .hash, and each data file under "
       "stubinfo/GMID/files/ with its .md5 (and .md5list with --md5list-block). Each entry's "
       "size, and an empty md5 or md5list element, is filled from the file in DIR named by its "
       "remoteFileName; external addresses are signed with --address-key. With --installer the "
       "newer installer goes to stubinfo/stubinstaller_paid/VelmInstaller.exe with its .md5 and "
       "its detached signature .sig (configuration key). The GM id defaults to the offer's "
       "statedGmId; the prefix to the tree's, else http://download + maker_domain_suffix; the "
       "minimum version to the tree's, else the installer's own. The result is checked with "
       "the installer's signature check and reader before it replaces anything; prints the "
       "paths written.",
       velm::tools::PublishCommand},
  };
  // The tool name and a one-line description go to RunTool alongside the table.
  return velm::tools::RunTool("velm-offer", "The vendor's tool to prepare and publish offers.",
                              commands, argc, argv);
}
