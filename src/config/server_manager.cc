/*
 * Finds the download server's base address by fetching a short answer from a discovery URL and
 * checking it against fixed rules, then builds every download address from that prefix.
 * GetServerUrl decides whether an attempt is needed and runs Discover, which stores either the
 * accepted prefix or a tracking error code. AcceptServerPrefix and RejectedAnswerCode start from
 * the same trimmed candidate, so a rejected answer is reported as the prefix it would have become.
 * GetMinVersion and the address builders only read the prefix, so they need a successful discovery
 * or SetServerPrefix first.
 */
#include "config/server_manager.h"

#include <cstdio>

#include "log/caught_exception.h"
#include "log/log.h"
#include "platform/strings.h"

namespace velm {
namespace {

// Answers are read into a 100-byte zeroed buffer, at most 99 bytes of them.
constexpr size_t kAnswerLimit = 99;
constexpr size_t kErrorCodeLength = 100;
constexpr auto kDiscoveryConnectTimeout = std::chrono::milliseconds(20000);
constexpr auto kMinVersionConnectTimeout = std::chrono::milliseconds(10000);
constexpr auto kDiscoveryRetryWait = std::chrono::milliseconds(4000);

bool IsAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The 8-bit answer as the program holds it: a zero-terminated text.
std::string AsText(const std::string& raw) {
  return raw.substr(0, raw.find('\0'));
}

std::string Candidate(const std::string& raw) {
  std::string candidate = Trim(AsText(raw));
  if (!candidate.empty() && candidate.back() == '/')
    candidate.pop_back();
  return candidate;
}

// A server's text, made safe for one log line: bytes outside printable ASCII become \xNN.
std::string Printable(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof(escaped), "\\x%02x", c);
      out += escaped;
    }
  }
  return out;
}

// Checks that `url` parses and is plain http; logs "<operation>: ..." when not.
bool IsPlainHttpUrl(const std::string& url, const char* operation) {
  std::optional<UrlParts> parts = ParseUrl(url);
  if (!parts) {
    VLOG_ERROR(operation << ": could not parse url:" << Printable(url));
    return false;
  }
  if (parts->scheme != "http") {
    VLOG_ERROR(operation << ": url is not an http -address!");
    return false;
  }
  return true;
}

}  // namespace

ServerSettings ServerSettings::FromSettings(const Settings& settings) {
  ServerSettings out;
  out.discovery_url = "http://" + settings.Get("discovery_host") + kDiscoveryPath;
  out.domain_suffix = settings.Get("maker_domain_suffix");
  out.download_page_origin = settings.Get("download_page_origin");
  out.partner_download_page_origin = settings.Get("partner_download_page_origin");
  return out;
}

std::optional<std::string> AcceptServerPrefix(const std::string& raw,
                                              const std::string& domain_suffix) {
  const std::string candidate = Candidate(raw);
  if (!StartsWith(candidate, "http://") && !StartsWith(candidate, "https://"))
    return std::nullopt;
  // An empty suffix would be found at position 0 of any candidate, so it rejects every answer
  // instead.
  if (domain_suffix.empty())
    return std::nullopt;
  const size_t suffix_at = candidate.find(domain_suffix);
  if (suffix_at == std::string::npos)
    return std::nullopt;
  const size_t suffix_end = suffix_at + domain_suffix.size();
  // The host must end with the suffix: either the candidate ends there or a path follows.
  if (suffix_end != candidate.size() && candidate.find(domain_suffix + "/") == std::string::npos) {
    return std::nullopt;
  }
  if (candidate.size() == kAnswerLimit || raw.size() == kAnswerLimit)
    return std::nullopt;
  // The first "/" after the first seven characters must follow the suffix directly.
  const size_t slash = candidate.find('/', 7);
  if (slash != std::string::npos && slash != suffix_end)
    return std::nullopt;
  // What was received, from the eighth byte on, may hold only letters, digits, "/" and ".":
  // no hyphen, no port, no line break.
  for (size_t i = 7; i < raw.size(); ++i) {
    // The scan reads raw, not the trimmed candidate, so leading spaces or a trailing "\n" that
    // Trim removed still reject the answer.
    const char c = raw[i];
    if (!IsAsciiAlnum(c) && c != '/' && c != '.')
      return std::nullopt;
  }
  return candidate;
}

std::string RejectedAnswerCode(const std::string& raw) {
  return Candidate(raw).substr(0, kErrorCodeLength);
}

// Stops at the first zero byte or line break; any other character before the break empties the
// result, so "1.14 \n" gives "" while "1.14\nrest" gives "1.14".
std::string ParseMinVersion(const std::string& raw) {
  std::string value;
  for (char c : AsText(raw)) {
    if (c == '\r' || c == '\n')
      break;
    if ((c >= '0' && c <= '9') || c == '.') {
      value += c;
    } else {
      return "";
    }
  }
  return value;
}

CServerManager::CServerManager(HttpClient* http, Sleeper* sleeper, ServerSettings settings)
    : http_(http), sleeper_(sleeper), settings_(std::move(settings)) {}

bool CServerManager::GetServerUrl() {
  // A non-empty error code marks the previous attempt as failed; clearing it here lets a success
  // leave it empty. The wait comes before the prefix check, so SetServerPrefix after a failure
  // still pauses once.
  if (!error_code_.empty()) {
    // The previous attempt failed: space the retries.
    sleeper_->SleepFor(kDiscoveryRetryWait);
    error_code_.clear();
  }
  if (!prefix_.empty())
    return true;
  VLOG_INFO("GetServerUrl");
  return Discover();
}

bool CServerManager::Discover() {
  if (!IsPlainHttpUrl(settings_.discovery_url, "GetServerUrl"))
    return false;
  HttpRequest request;
  request.url = settings_.discovery_url;
  request.connect_timeout = kDiscoveryConnectTimeout;
  std::unique_ptr<HttpTransfer> transfer = http_->Open(request);
  if (!transfer) {
    VLOG_ERROR("GetServerUrl: Could not open request");
    error_code_ = kErrorCouldntOpenRequest;
    return false;
  }
  // Pre-sized to kAnswerLimit zero bytes and later shrunk to the count read, so a longer answer
  // keeps only its first 99 bytes.
  std::string raw(kAnswerLimit, '\0');
  // Stays -1 when Send fails, routing that case to the transport-error branch together with a
  // failed Read.
  long long count = -1;
  if (transfer->Send()) {
    const int status = transfer->status_code();
    if (status < 200 || status > 299) {
      VLOG_ERROR("GetServerUrl: QueryInfoStatusCode failed --" << status);
      error_code_ = "http-" + std::to_string(status);
      return false;
    }
    count = transfer->Read(raw.data(), kAnswerLimit);
  }
  if (count < 0) {
    const HttpError& error = transfer->error();
    const CaughtKind kind = CaughtKindOf(error);
    VLOG_ERROR(CaughtExceptionText("GetServerUrl", kind, error.message));
    error_code_ = (kind == CaughtKind::kFile ? "Fexc" : "Iexc") + error.message;
    return false;
  }
  raw.resize(static_cast<size_t>(count));
  if (raw.empty()) {
    error_code_ = kErrorEmptyPrefix;
    VLOG_ERROR("GetServerUrl: empty answer");
    return false;
  }
  std::optional<std::string> prefix = AcceptServerPrefix(raw, settings_.domain_suffix);
  if (!prefix) {
    error_code_ = RejectedAnswerCode(raw);
    VLOG_ERROR("GetServerUrl: answer rejected: " << Printable(error_code_));
    return false;
  }
  prefix_ = *prefix;
  VLOG_INFO("GetServerUrl: server prefix " << prefix_);
  return true;
}

// Returns "" before any request when the prefix is not a plain http address, and also after a
// transport failure, a status outside 200..299 or an answer ParseMinVersion rejects.
std::string CServerManager::GetMinVersion() {
  VLOG_INFO("GetMinVersion");
  const std::string url = MinVersionUrl();
  if (!IsPlainHttpUrl(url, "GetMinVersion"))
    return "";
  HttpRequest request;
  request.url = url;
  request.connect_timeout = kMinVersionConnectTimeout;
  int status = 0;
  std::string raw;
  HttpError error;
  if (!FetchUrl(*http_, request, kAnswerLimit, &status, &raw, &error)) {
    VLOG_ERROR(CaughtExceptionText("GetMinVersion", CaughtKindOf(error), error.message));
    return "";
  }
  if (status < 200 || status > 299) {
    VLOG_ERROR("GetMinVersion: QueryInfoStatusCode failed --" << status);
    return "";
  }
  std::string version = ParseMinVersion(raw);
  if (version.empty()) {
    VLOG_ERROR("GetMinVersion: no valid version in the answer");
  } else {
    VLOG_INFO("GetMinVersion: " << version);
  }
  return version;
}

std::string CServerManager::ConfigurationUrl(const std::string& gm_id) const {
  return prefix_ + kStubInfoPath + gm_id + "/" + kConfigurationFileName;
}

std::string CServerManager::ConfigurationHashUrl(const std::string& gm_id) const {
  return prefix_ + kStubInfoPath + gm_id + "/" + kConfigurationHashFileName;
}

std::string CServerManager::DataFileUrl(const std::string& gm_id,
                                        const std::string& file_name) const {
  return prefix_ + kStubInfoPath + gm_id + "/files/" + file_name;
}

std::string CServerManager::NewerInstallerUrl() const {
  return prefix_ + kNewerInstallerPath;
}

std::string CServerManager::NewerInstallerDigestUrl() const {
  return prefix_ + kNewerInstallerDigestPath;
}

std::string CServerManager::MinVersionUrl() const {
  return prefix_ + kMinVersionPath;
}

std::string CServerManager::DownloadPageUrl(const std::string& id) const {
  return settings_.download_page_origin + kDownloadPagePath + id;
}

std::string CServerManager::PartnerDownloadPageUrl(const std::string& gm_id) const {
  if (!EqualsIgnoreCase(gm_id, kPartnerDownloadPageGmId))
    return "";
  return settings_.partner_download_page_origin + kPartnerDownloadPagePath;
}

}  // namespace velm
