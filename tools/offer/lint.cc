/*
 * Runs the installer's configuration reader on one offer file with a simulated machine and prints
 * the resulting model as JSON. LintCommand turns the options, with defaults from the deployment
 * settings, into a LintRequest and wires external address checks to a SignedHashVerifier. It
 * installs a log backend that sends the reader's log to standard error, then calls
 * LintConfiguration. The exit code is 0 when the model parsed, 1 when it did not, and 2 for bad
 * options or a failed lint run.
 */
#include <iostream>
#include <limits>

#include "common/tool_command.h"
#include "common/tool_settings.h"
#include "config/configuration_lint.h"
#include "i18n/language_table.h"
#include "integrity/integrity_constants.h"
#include "integrity/signed_hash.h"
#include "log/log.h"
#include "offer/commands.h"
#include "platform/file_util.h"
#include "platform/platform_factory.h"
#include "platform/rsa_signing.h"
#include "platform/strings.h"

namespace velm::tools {
namespace {

constexpr char kUsage[] =
    "usage: lint FILE [--choice C] [--case C] [--download-version V] [--language CULTURE] "
    "[--os MAJOR.MINOR[.SP][:server]] [--country CODE] [--reg-value PATH]... [--product NAME]... "
    "[--time SECONDS] [--tick MS] [--url-pubkey PEM]";

// The installer's log lines go to standard error, so that standard output holds only the model.
class StderrLogBackend : public LogBackend {
 public:
  // Configure and Shutdown do nothing and every level is enabled, so every log line reaches
  // standard error. Only kError lines are marked ERROR; the rest are marked INFO.
  void Configure(const std::string&, const std::string&) override {}
  bool IsEnabled(LogLevel) const override { return true; }
  void Write(LogLevel level, const std::string& message, const LogLocation&) override {
    std::cerr << (level == LogLevel::kError ? "ERROR " : "INFO ") << message << "\n";
  }
  void Shutdown() override {}
};

}  // namespace

int LintCommand(const std::vector<std::string>& args) {
  ArgParser parser(args,
                   {"--choice", "--case", "--download-version", "--language", "--os", "--country",
                    "--reg-value", "--product", "--time", "--tick", "--url-pubkey"});
  if (!parser.ok())
    return Fail(parser.error(), 2);
  if (parser.positional().size() != 1)
    return Fail(kUsage, 2);

  const Settings settings = LoadToolSettings();
  LintRequest request;
  request.path = parser.positional()[0];
  request.choice = parser.Value("--choice");
  request.case_name = parser.Value("--case");
  if (parser.Has("--download-version"))
    request.download_version = parser.Value("--download-version");
  if (parser.Has("--language")) {
    LanguageValue language = FromCulture(parser.Value("--language"));
    // FromCulture returns a negative value for an unknown culture. A known one sets both the
    // culture name and the language code from the same value.
    if (language < 0)
      return Fail("unknown language culture: " + parser.Value("--language"), 2);
    request.language_culture = CultureName(language);
    request.language_code = LanguageCode(language);
  }
  // Without --os the settings' windows_version is used. Either text must parse as
  // MAJOR.MINOR[.SP][:server], or the call exits 2.
  const std::string os = parser.Value("--os", settings.Get("windows_version"));
  std::optional<WindowsVersionInfo> version = ParseWindowsVersion(os);
  if (!version.has_value())
    return Fail("not MAJOR.MINOR[.SP][:server]: " + os, 2);
  request.os = *version;
  request.country_code = parser.Value("--country");
  request.registry_values = parser.Values("--reg-value");
  request.installed_products = parser.Values("--product");
  request.products = ProductLocationsFromSettings(settings);
  if (parser.Has("--time")) {
    long long seconds = 0;
    if (!ParseInt64(parser.Value("--time"), &seconds)) {
      return Fail("--time needs seconds since 1970", 2);
    }
    request.time_seconds = seconds;
  }
  if (parser.Has("--tick")) {
    long long tick = 0;
    if (!ParseInt64(parser.Value("--tick"), &tick) || tick < 0 ||
        tick > std::numeric_limits<uint32_t>::max()) {
      return Fail("--tick needs milliseconds since system start (0 to 4294967295)", 2);
    }
    request.tick_count = static_cast<uint32_t>(tick);
  }

  // External addresses are checked with the address key, as the installer does.
  std::string address_key = settings.Get(kAddressPublicKeySetting);
  // --url-pubkey replaces the settings key with the key from the PEM file, converted to the
  // settings' text form.
  if (parser.Has("--url-pubkey")) {
    StatusOr<std::string> pem = ReadFileToString(parser.Value("--url-pubkey"));
    if (!pem.ok())
      return Fail(pem.status().message(), 2);
    StatusOr<RsaPublicKey> key = ReadRsaPublicKeyPem(*pem);
    if (!key.ok())
      return Fail(parser.Value("--url-pubkey") + ": " + key.status().message(), 2);
    address_key = FormatPublicKeySetting(*key);
  }
  // Only the address key is passed. The callback captures the verifier by reference, which stays
  // valid because LintConfiguration runs and returns within this function.
  SignedHashVerifier verifier("", address_key);
  request.verify_external_url = [&verifier](const std::string& url, const std::string& hash) {
    return verifier.CheckAddress(url, hash).passed;
  };

  StderrLogBackend backend;
  // The backend is installed before Log::Open and stays on this function's stack until after the
  // lint returns.
  Log::Install({&backend, [] { return std::string(); }, {}});
  Log::Open("lint", "");
  std::unique_ptr<XmlReaderFactory> xml = CreateXmlReaderFactory();
  StatusOr<LintResult> result = LintConfiguration(request, xml.get());
  if (!result.ok())
    return Fail(result.status().message(), 2);
  std::cout << result->json << "\n";
  // A failed parse still prints the model, so the JSON is written before the exit code is chosen.
  return result->parsed ? 0 : 1;
}

}  // namespace velm::tools
