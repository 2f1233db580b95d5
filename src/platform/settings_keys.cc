/*
 * Defines the one table of deployment settings. The Settings constructor seeds its values from
 * this table, and GetInt falls back to it when a stored value is not a number. Each entry holds a
 * key, its default as text, and a description. The vector is built once, as a function-local
 * static, on the first call. Adding an entry makes a key known to Set and Get; removing one makes
 * Get abort for any caller that still asks for it.
 */
#include "platform/settings.h"

namespace velm {

// Every deployment setting. Keep README.md ("Deployment settings") in step with this table.
const std::vector<SettingDefinition>& AllSettingDefinitions() {
  // Defaults are plain text that the typed getters read. "false" and "0" read as false through
  // GetBool, "20" and "30" are read through GetInt, and comma-separated defaults are split by
  // GetList. Each public key default is one string joined from adjacent literals: six hex digits
  // (three bytes), a colon, then 256 hex digits (128 bytes), the form its description gives.
  static const std::vector<SettingDefinition> kDefinitions = {
      {"front_end", "gtk",
       "User interface: \"gtk\" (window with the embedded page) or \"unattended\" (no window; "
       "prompts answered from prompt_answers)."},
      {"prompt_answers", "",
       "Answers of an unattended run's prompts, comma-separated, used in turn: a message box "
       "button (ok, cancel, abort, retry, ignore, yes, no), a choice \"yes\" or \"no\" with "
       "\"+keep\" and \"+restart\" for the check boxes to tick, \"folder:<path>\" or "
       "\"cancel\" for the folder chooser. Once used up, every prompt takes its careful default "
       "(Cancel, No or OK; the choice's second button; no folder)."},
      {"unattended_action", "install",
       "What an unattended run answers on the page: \"install\" or \"download\" (download "
       "only, into unattended_download_folder)."},
      {"unattended_accept_eula", "false",
       "\"true\": the administrator accepts the licence for the user of an unattended run. "
       "Without it an unattended run that needs the licence ends with exit code 220."},
      {"unattended_accept_offer", "false",
       "\"true\": an unattended run accepts the optional offer; otherwise it is declined."},
      {"unattended_components", "",
       "Optional components an unattended run selects, comma-separated: ThemePack1, ThemePack2, "
       "ThemePack3, ExtraLabelDesigner, AudioEditor, AudioMixer, PcTuner, PanoViewer."},
      {"unattended_features_off", "",
       "Features an unattended run switches off, comma-separated: shortcuts, monthly_check, "
       "file_associations."},
      {"unattended_target_folder", "", "The installation's target folder of an unattended run."},
      {"unattended_download_folder", "",
       "The folder an unattended download-only run saves the files in (required with "
       "unattended_action = download)."},
      {"unattended_consent", "false",
       "\"true\": an unattended run gives the product-improvement consent."},
      {"registry_root", "",
       "Folder of the file-backed registry store. Empty: $XDG_CONFIG_HOME/velm/registry."},
      {"runtime_dir", "",
       "Folder for the lock files of named mutexes. Empty: $XDG_RUNTIME_DIR, else the temp "
       "folder."},
      {"autostart_dir", "",
       "Folder where restart entries become autostart entries. Empty: "
       "$XDG_CONFIG_HOME/autostart."},
      {"authenticode_trust_roots", "",
       "PEM file of the certification authorities that Authenticode signatures must chain to "
       "(the only roots trusted; never the system's bundle). Empty: no file is trusted."},
      {"offer_partner_publishers", "Offerhub Media Ltd, Offerhub Distribution Ltd",
       "The optional-offer partner's two publisher names, comma-separated, accepted as signers "
       "where the caller allows offer partners."},
      {"cleaner_partner_publisher", "Browsercleaner Software GmbH",
       "The browser clean-up partner's publisher name, accepted as signer where the caller "
       "allows it."},
      {"messaging_base_address", "https://iam.velm.example",
       "Base address of the in-application messaging service that serves the remote page "
       "(BASE/<language>/appmsg/applications/stub/stubinstaller-paid.php). Its origin may use "
       "window.external."},
      {"remote_page_reloads", "20",
       "How often a remote page that failed to load is loaded again before the local page "
       "takes over (each reload waits about 3 s)."},
      {"page_allowed_origins", "",
       "Origins (scheme://host[:port], comma-separated) whose addresses a page may open inside "
       "the installer's windows (JS_NavigateURL, JS_ShowFullScreen) and whose pages get "
       "window.external, besides the messaging service's. Empty: none."},
      {"configuration_public_key",
       "010001:"
       "c38bb1299ec06acabd0efd5e799c71a1d05df25500a562f2df22deb69d03f8bc"
       "4dd54992b1e4ae21033242325818895d0b07e905d1ef17c5dcd96b756087471d"
       "b48e85ca0bf5683db04bc6041a615252fef1a946b50979ca7e0b7bfd52c91524"
       "59812359928990035963f1a38ed554db3ccafd8f2ba843f77cc27acc6a7407f7",
       "Public key that checks the signature of the configuration (VelmInstaller2.hash): "
       "\"<exponent hex>:<modulus hex>\" of a 1024-bit RSA key with a 3-byte exponent, as "
       "velm-offer keygen prints it. The default is the demo key in tools/demo/keys."},
      {"address_public_key",
       "010001:"
       "b1cbb2bf457fe47f67ac87d2148790a72aca595e07b75ccf2e2a2f96f65c23b6"
       "350351ff1acd99b2be02e46e55aa885bc08c0e8597d84c6dab98f8ab2731b901"
       "d4aaedba43ef2e4270ace609e403d9ff6da505aa7b91945fa2d758289217dd58"
       "7abffe9b7d5875cef9bd25af59e8010833bc04968e21066964292ed3270fc9c7",
       "Public key that checks the signatures of external download addresses "
       "(externalUrlHash), in the same form as configuration_public_key. The default is the "
       "demo key in tools/demo/keys."},
      {"windows_version", "10.0",
       "The Windows version configuration conditions see: MAJOR.MINOR[.SERVICEPACK], followed "
       "by \":server\" for a server edition (\"6.1.1\" is Windows 7 SP1)."},
      {"offerhub_product_value", "HKLM\\SOFTWARE\\OfferHub\\ProductCode",
       "Registry value whose presence means the partner product \"offerhub\" is installed."},
      {"browsercleaner_registry_key", "Software\\BrowserCleaner",
       "Key under the current user's hive whose \"ProgramFolder\" value names the folder of the "
       "partner tool \"browsercleaner\"."},
      {"browsercleaner_executable", "BrowserCleaner.exe",
       "File that must be in that folder for \"browsercleaner\" to count as installed."},
      {"http_connect_to", "",
       "Comma-separated \"host:port=address:port\" entries: connections to host:port go to "
       "address:port instead (the request keeps its host name). For tests and demos."},
      {"http_receive_timeout_seconds", "30",
       "Seconds without a byte from the server after which any HTTP request of the installer "
       "gives up as an internet failure (1 to 3600)."},
      {"tls_extra_ca_files", "",
       "Comma-separated PEM files whose certificates are trusted for https in addition to the "
       "system's."},
      {"discovery_host", "www.velm.example",
       "Host (optionally host:port) of the discovery endpoint http://HOST/update10.php."},
      {"maker_domain_suffix", ".velm.example",
       "The maker's domain suffix (a dot and the domain): a discovered server prefix must have "
       "a host ending with it."},
      {"tracking_host", "tracking.velm.example",
       "Host (optionally host:port) of the tracking endpoint http://HOST/update10l.php."},
      {"download_page_origin", "https://www.velm.example",
       "Scheme and host of the maker's download page (path /download.php?id=...)."},
      {"video_site_address", "https://www.youtube.com/",
       "Home page of the well-known video site that the start of a run probes (three requests) "
       "to tell the page whether videos can be shown. Empty: no probe; the page is told the "
       "site is not reachable."},
      {"partner_download_page_origin", "https://partner.velm.example",
       "Scheme and host of the partner's download page (path /r/download-pc-installer), used "
       "for the GM id offerhub only."},
      {"windows_program_runner", "",
       "Program that runs Windows set-up files (those starting with \"MZ\"), e.g. \"wine\"; "
       "it gets the set-up's path and arguments. Empty: Windows set-ups are not started and the "
       "run fails as \"process not created\"."},
      {"reboot_command", "",
       "Command that restarts the computer when an installation needs a restart and the user "
       "chooses \"Restart now\", e.g. \"/usr/bin/systemctl reboot\" (program path first; no "
       "shell). Empty: the user is asked to restart; the restart entry brings the installer back "
       "after the next login."},
      {"link_redirect_origin", "https://www.velm.example",
       "Scheme and host of the link redirect that the finish and error pages are opened through "
       "(path /link.php?to=...). Only http and https addresses are opened, with xdg-open."},
      {"media_library_database", "",
       "The media library's database file, read (never changed) for the media usage "
       "statistics that pages may ask for. Empty: Velm/MediaLibrary/MediaLibrary.db in the "
       "user's data folder ($XDG_DATA_HOME, else ~/.local/share)."},
      {"media_statistics_without_consent", "0",
       "1: media usage statistics are collected for the pages even when the user does not take "
       "part in the product improvement program. 0: only with the user's consent."},
  };
  // Every call returns a reference to the same static vector, which stays valid until the program
  // ends, so callers can loop over it without copying.
  return kDefinitions;
}

}  // namespace velm
