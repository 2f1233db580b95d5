// velm-diag: what support runs to exercise one subsystem of the installer.
#include "common/tool_command.h"
#include "diag/commands.h"

// Builds velm-diag's command table and hands it with argc and argv to RunTool. Each entry pairs a
// command name with its usage line, its help text and the function that runs it. The help texts
// spell out the exact output lines and exit codes support relies on, so a change to a command's
// output belongs in its help text too.
int main(int argc, char** argv) {
  using velm::tools::ToolCommand;
  // Beyond the 0 and 1 outcomes the help texts give, Md5DiagCommand and VerifySignatureCommand
  // return 2 for a malformed call, such as a missing FILE.
  const std::vector<ToolCommand> commands = {
      {"gmid", "FILE", "Prints the GM id the installer would read from FILE (empty line: none).",
       velm::tools::GmIdCommand},
      {"md5", "FILE [--expected HEX | --md5-file F]",
       "Runs the installer's digest checker on FILE and prints each progress message "
       "(\"progress N\"), \"digest HEX\" (or \"error TEXT\") and, with an expected digest, "
       "\"expected HEX\" and \"match yes|no\". Exit 0 when the digest was made and matches.",
       velm::tools::Md5DiagCommand},
      {"language", "[--langid HEX] [--test-language DEC] [--string ID]",
       "Chooses the interface language as the installer would (user language from the locale or "
       "--langid, then the test language) and prints it with the text of string ID (139).",
       velm::tools::LanguageCommand},
      {"verify-signature",
       "FILE [--allow-offer-partners] [--allow-cleaner] [--lifetime] [--roots PEM]",
       "Checks the Authenticode signature of FILE as the installer does; prints kind=N, error=TEXT "
       "and one signer line per signer read. Exit 0 only for kind 0.",
       velm::tools::VerifySignatureCommand},
      {"discover", "[--url DISCOVERY_URL] [--suffix .DOMAIN]",
       "Asks the discovery endpoint as the installer does and prints the server prefix (exit 0) "
       "or the server error code (exit 1). The options override the settings for this run.",
       velm::tools::DiscoverCommand},
      {"min-version", "[--prefix PREFIX]",
       "Prints the minimum installer version the server demands (exit 0), or nothing (exit 1). "
       "Without --prefix the prefix is discovered first.",
       velm::tools::MinVersionCommand},
      {"analyse-msi-log", "FILE [--language CODE] [--messages] [--env NAME=VALUE]...",
       "Prints the analysis hints for the installer log FILE, a line \"---\", the log lines behind "
       "them, a line \"---\" and the tracked actions. --messages analyses as after a success; "
       "--env gives the user's values (USERNAME, TMP, USERPROFILE, ProgramFiles, ...); "
       "--language a three-letter code (DEU, JPN, ...; default ENU).",
       velm::tools::AnalyseMsiLogCommand},
      {"download",
       "URL PATH [--size N] [--resume] [--accept-present] [--repair] [--plain] [--md5list TEXT] "
       "[--pause-ms N] [--no-response-ms N]",
       "Runs one transfer through the installer's download engine and prints every message "
       "(\"NAME wParam lParam\") and tracked action (\"ACTION name\"). --size is the file's "
       "exact size. Exit 0 after WM_DL_FINISHED, 1 after WM_SHOW_ERROR_TEXT, "
       "WM_DL_ATTEMPT_FAILED, WM_DL_NO_SPACE or no response for 90 s (180 s after data).",
       velm::tools::DownloadDiagCommand},
      {"install-msi", "PACKAGE [PROPERTY=VALUE]...",
       "Installs the installer package PACKAGE with the installer's own package installer and "
       "the given public properties; prints \"result N\" (with the result's name where it has "
       "one) and \"log PATH\" of the MSI*.LOG written. Exit 0 for results 0 and 3010.",
       velm::tools::InstallMsiCommand},
      {"bundle", "[--gmid ID] --out FILE.tar.gz",
       "Writes one archive for support after a failed run: the installer's log of the day, the "
       "newest MSI*.LOG, the working folder's markers and its file list with sizes and digests "
       "(all working folders without --gmid), and the deployment settings without keys.",
       velm::tools::BundleCommand},
  };
  // The tool name and a one-line description go to RunTool with the table, and main returns
  // RunTool's result as the process exit code.
  return velm::tools::RunTool("velm-diag", "Support diagnostics for one subsystem at a time.",
                              commands, argc, argv);
}
