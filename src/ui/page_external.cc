/*
 * Turns a named page call with its arguments as JSON text into one JSON answer text. Dispatch
 * finds the method in a fixed table, refuses over-long argument text, reads the rest with
 * ArgumentReader into PageArgument values, checks the argument count and then calls the member.
 * Each member answers a number, true, false, null or a string literal made by QuoteJsonString. The
 * members read and drive the page host, pass commands to the data object behind the page, check
 * addresses against the address policy and read the media usage collector. Every refusal comes
 * back as an error status that Dispatch logs and tags with the method name.
 */
#include "ui/page_external.h"

#include <charconv>
#include <cstdio>

#include "log/log.h"
#include "platform/strings.h"
#include "ui/app_info.h"
#include "ui/kill_switch.h"
#include "ui/page_constants.h"

namespace velm {
namespace {

constexpr char kUndefined[] = "undefined";

// Page text for the log and for error answers: at most `max` bytes, control characters
// replaced, so that a page cannot forge or flood log lines.
std::string ForLog(std::string_view text, size_t max = 200) {
  std::string out(text.substr(0, max));
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
      c = '?';
  }
  if (text.size() > max)
    out += "...";
  return out;
}

// A reader of the one JSON shape page calls use: an array of scalars.
class ArgumentReader {
 public:
  // The reader keeps only a view, so the text must outlive it; pos_ is the offset of the next
  // unread byte and only moves forward.
  explicit ArgumentReader(std::string_view text) : text_(text) {}

  // Blank or empty text counts as no arguments at all; otherwise the text must be exactly one
  // array, blanks are allowed around tokens, and anything after the closing bracket is refused.
  StatusOr<std::vector<PageArgument>> Read() {
    std::vector<PageArgument> arguments;
    SkipBlanks();
    if (AtEnd())
      return arguments;
    if (!Take('['))
      return Fail("expected '['");
    SkipBlanks();
    // An empty array skips the loop; otherwise each round reads one value and then needs ']' to
    // finish or ',' to go on, so a trailing comma as in "[1,]" fails when ReadValue meets the ']'.
    if (!Take(']')) {
      while (true) {
        SkipBlanks();
        StatusOr<PageArgument> value = ReadValue();
        if (!value.ok())
          return value.status();
        arguments.push_back(std::move(value).value());
        SkipBlanks();
        if (Take(']'))
          break;
        if (!Take(','))
          return Fail("expected ',' or ']'");
      }
    }
    SkipBlanks();
    if (!AtEnd())
      return Fail("text after the arguments");
    return arguments;
  }

 private:
  bool AtEnd() const { return pos_ >= text_.size(); }
  char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
  bool Take(char c) {
    if (AtEnd() || text_[pos_] != c)
      return false;
    ++pos_;
    return true;
  }
  // Compares the next word.size() bytes; substr cannot throw because pos_ never passes the end,
  // and a shorter remainder simply differs. What follows the word is not checked here, so "truex"
  // reads true and Read then fails at the 'x'.
  bool TakeWord(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word)
      return false;
    pos_ += word.size();
    return true;
  }
  void SkipBlanks() {
    while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r')) {
      ++pos_;
    }
  }
  // The offset in the message is where reading stopped, in bytes from the start of the argument
  // text.
  Status Fail(const std::string& what) const {
    return Status::Error("arguments are not a JSON array of plain values: " + what + " at offset " +
                         std::to_string(pos_));
  }

  // Chooses by the first byte: a quote starts a text, the three lower-case words give true, false
  // and null, a minus sign or digit starts a number; '[' and '{' are named as nested values in the
  // error.
  StatusOr<PageArgument> ReadValue() {
    const char c = Peek();
    if (c == '"') {
      StatusOr<std::string> text = ReadString();
      if (!text.ok())
        return text.status();
      return PageArgument(std::move(text).value());
    }
    if (TakeWord("true"))
      return PageArgument(true);
    if (TakeWord("false"))
      return PageArgument(false);
    if (TakeWord("null"))
      return PageArgument(nullptr);
    if (c == '-' || (c >= '0' && c <= '9'))
      return ReadNumber();
    return Fail(c == '[' || c == '{' ? "nested value" : "unexpected character");
  }

  // The JSON number shape is checked by hand first (optional '-', digits, an optional fraction
  // with at least one digit, an optional exponent with optional sign and at least one digit), then
  // std::from_chars converts exactly that span. Example: "-1.5e2" scans six bytes and gives -150;
  // "1." and "-" fail the shape, and a value too large for a double fails in from_chars.
  StatusOr<PageArgument> ReadNumber() {
    const size_t start = pos_;
    auto digits = [this] {
      const size_t before = pos_;
      while (Peek() >= '0' && Peek() <= '9')
        ++pos_;
      return pos_ > before;
    };
    Take('-');
    if (!digits())
      return Fail("bad number");
    if (Take('.') && !digits())
      return Fail("bad number");
    if (Take('e') || Take('E')) {
      if (!Take('+'))
        Take('-');
      if (!digits())
        return Fail("bad number");
    }
    double value = 0;
    const char* first = text_.data() + start;
    const char* last = text_.data() + pos_;
    const auto [end, error] = std::from_chars(first, last, value);
    // end != last catches from_chars stopping short of the span the shape check accepted.
    if (error != std::errc() || end != last)
      return Fail("number out of range");
    return PageArgument(value);
  }

  bool ReadHex4(unsigned* unit) {
    if (text_.size() - pos_ < 4)
      return false;
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[pos_++];
      value <<= 4;
      if (c >= '0' && c <= '9') {
        value |= c - '0';
      } else if (c >= 'a' && c <= 'f') {
        value |= c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        value |= c - 'A' + 10;
      } else {
        return false;
      }
    }
    *unit = value;
    return true;
  }

  StatusOr<std::string> ReadString() {
    Take('"');
    std::string out;
    std::u16string units;  // \u escapes gathered so that surrogate pairs join
    auto flush_units = [&] {
      if (units.empty())
        return;
      out.append(Utf16ToUtf8(units));
      units.clear();
    };
    while (true) {
      if (AtEnd())
        return Fail("unterminated text");
      const char c = text_[pos_++];
      if (c == '"')
        break;
      // A raw control byte inside a text is refused, so a page must send a newline as \n; 0x7F and
      // bytes above 127 are accepted raw.
      if (static_cast<unsigned char>(c) < 0x20)
        return Fail("control character in text");
      if (c != '\\') {
        flush_units();
        out.push_back(c);
        continue;
      }
      if (AtEnd())
        return Fail("unterminated text");
      const char escape = text_[pos_++];
      if (escape == 'u') {
        unsigned unit = 0;
        if (!ReadHex4(&unit))
          return Fail("bad \\u escape");
        units.push_back(static_cast<char16_t>(unit));
        continue;
      }
      flush_units();
      // Only the JSON escapes are known; any other byte after a backslash, as in "\q", fails the
      // call.
      switch (escape) {
        case '"':
          out.push_back('"');
          break;
        case '\\':
          out.push_back('\\');
          break;
        case '/':
          out.push_back('/');
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        default:
          return Fail("bad escape");
      }
    }
    flush_units();
    return out;
  }

  std::string_view text_;
  size_t pos_ = 0;
};

std::string JsonBool(bool value) {
  return value ? "true" : "false";
}

// A text argument: missing and null give the empty text.
StatusOr<std::string> TextArgument(const std::vector<PageArgument>& args, size_t index) {
  if (index >= args.size() || std::holds_alternative<std::nullptr_t>(args[index])) {
    return std::string();
  }
  if (const auto* text = std::get_if<std::string>(&args[index]))
    return *text;
  // A number or truth value is refused; the argument is counted from 1 in the message.
  return Status::Error("argument " + std::to_string(index + 1) + " must be a text");
}

// The parameter of a page command. The commands take text; a script host hands any other value
// over as its text, so a truth value becomes "True" or "False" and never the exact "true" that
// a truth-valued command looks for. Refusing the call instead would leave the page waiting for
// an answer it can never get right.
std::string ParameterArgument(const std::vector<PageArgument>& args, size_t index) {
  // A missing or null parameter is the empty text, so a command can tell neither apart from "".
  if (index >= args.size())
    return std::string();
  const PageArgument& value = args[index];
  if (const auto* text = std::get_if<std::string>(&value))
    return *text;
  if (const auto* truth = std::get_if<bool>(&value))
    return *truth ? "True" : "False";
  if (const auto* number = std::get_if<double>(&value)) {
    char buffer[32];
    // %.15g writes whole numbers without a fraction, e.g. 1 gives "1" and 0.5 gives "0.5", with at
    // most 15 significant digits.
    std::snprintf(buffer, sizeof buffer, "%.15g", *number);
    return buffer;
  }
  return std::string();
}

// A truth value argument: true or false, or a number (non-zero is true).
StatusOr<bool> BoolArgument(const std::vector<PageArgument>& args, size_t index) {
  if (index < args.size()) {
    if (const auto* value = std::get_if<bool>(&args[index]))
      return *value;
    if (const auto* number = std::get_if<double>(&args[index]))
      return *number != 0;
  }
  // Missing arguments, null and texts are refused; even the text "true" is not taken as a truth
  // value.
  return Status::Error("argument " + std::to_string(index + 1) + " must be true or false");
}

// Puts a comma before every member but the first; it relies on out starting as the single opening
// brace, since any longer text means a member is already there. json_value goes in raw, so callers
// pass ready JSON.
void AppendMember(const char* name, const std::string& json_value, std::string* out) {
  if (out->size() > 1)
    out->push_back(',');
  out->append("\"").append(name).append("\":").append(json_value);
}

// Text members go through QuotePageDataString and numbers through std::to_string, always in this
// order.
std::string ProductRecordJSON(const PageProductRecord& product) {
  std::string out = "{";
  AppendMember("productName", QuotePageDataString(product.product_name), &out);
  AppendMember("productId", std::to_string(product.product_id), &out);
  AppendMember("applicationName", QuotePageDataString(product.application_name), &out);
  AppendMember("applicationLanguage", QuotePageDataString(product.application_language), &out);
  AppendMember("applicationVariant", std::to_string(product.application_variant), &out);
  AppendMember("applicationVersion", QuotePageDataString(product.application_version), &out);
  out.push_back('}');
  return out;
}

}  // namespace

// Each call uses a fresh reader, so nothing is kept between calls.
StatusOr<std::vector<PageArgument>> ParsePageArguments(std::string_view json) {
  return ArgumentReader(json).Read();
}

std::string QuoteJsonString(std::string_view text) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out = "\"";
  for (char16_t unit : Utf8ToUtf16(text)) {
    if (unit == u'"' || unit == u'\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(unit));
    } else if (unit >= 0x20 && unit < 0x7F) {
      out.push_back(static_cast<char>(unit));
    } else {
      out.append("\\u");
      for (int shift = 12; shift >= 0; shift -= 4)
        out.push_back(kDigits[(unit >> shift) & 0xF]);
    }
  }
  out.push_back('"');
  return out;
}

// Only stores its arguments; the policy is moved in and stays fixed, while callback_ and
// media_usage_ can be changed later through the setters.
PageExternal::PageExternal(std::string window_name,
                           PageHost* host,
                           VelmIAMCallback* callback,
                           RegistryStore* registry,
                           PageAddressPolicy policy)
    : window_name_(std::move(window_name)),
      host_(host),
      callback_(callback),
      registry_(registry),
      policy_(std::move(policy)) {}

// The table is built once, on first use. max_arguments is an upper bound only: fewer arguments
// pass the check, and the member decides what a missing one means. MethodNames reports the names
// in this order.
const std::vector<PageExternal::MethodEntry>& PageExternal::Methods() {
  static const std::vector<MethodEntry> kMethods = {
      {"JS_AppInfo", 0, &PageExternal::JsAppInfo},
      {"JS_SendMessage", 2, &PageExternal::JsSendMessage},
      {"JS_SetDisplayScrollBars", 1, &PageExternal::JsSetDisplayScrollBars},
      {"JS_GetDisplayScrollBars", 0, &PageExternal::JsGetDisplayScrollBars},
      {"JS_NavigateURL", 1, &PageExternal::JsNavigateURL},
      {"JS_OpenBrowser", 1, &PageExternal::JsOpenBrowser},
      {"JS_ShowFullScreen", 1, &PageExternal::JsShowFullScreen},
      {"JS_GetCurrentURL", 0, &PageExternal::JsGetCurrentURL},
      {"JS_GetAdvertismentURL", 0, &PageExternal::JsGetAdvertismentURL},
      {"JS_ToJSON", 0, &PageExternal::JsToJSON},
      {"JS_SetProperty", 1, &PageExternal::JsSetProperty},
      {"JS_RestartApplication", 0, &PageExternal::JsRestartApplication},
      {"JS_RestartApplication2", 0, &PageExternal::JsRestartApplication2},
      {"JS_OnlineContentAvailableCallback", 1, &PageExternal::JsOnlineContentAvailableCallback},
      {"JS_UserDataSourceList", 0, &PageExternal::JsUserDataSourceList},
      {"JS_UserData", 1, &PageExternal::JsUserData},
  };
  return kMethods;
}

std::vector<std::string> PageExternal::MethodNames() {
  std::vector<std::string> names;
  for (const MethodEntry& entry : Methods())
    names.emplace_back(entry.name);
  return names;
}

// Names match exactly and with letter case, so "js_appinfo" is unknown. The length limit is
// checked before parsing, so oversized text is never read. Every failure, from lookup, parsing,
// argument count or the member itself, goes through the same log line and the same context; the
// name is cut to 64 bytes with control bytes replaced because it comes from the page.
StatusOr<std::string> PageExternal::Dispatch(std::string_view method,
                                             std::string_view arguments_json) {
  const MethodEntry* entry = nullptr;
  // The whole table is scanned; its names are distinct, so at most one entry matches.
  for (const MethodEntry& candidate : Methods()) {
    if (method == candidate.name)
      entry = &candidate;
  }
  Status error;
  if (entry == nullptr) {
    error = Status::Error("no such method");
  } else if (arguments_json.size() > kMaxPageArgumentsBytes) {
    error =
        Status::Error("arguments longer than " + std::to_string(kMaxPageArgumentsBytes) + " bytes");
  } else {
    StatusOr<std::vector<PageArgument>> args = ParsePageArguments(arguments_json);
    if (!args.ok()) {
      error = args.status();
    } else if (args->size() > entry->max_arguments) {
      error =
          Status::Error("at most " + std::to_string(entry->max_arguments) + " arguments expected");
    } else {
      // Calls the member through the pointer to member stored in the entry.
      StatusOr<std::string> result = (this->*entry->method)(*args);
      if (result.ok())
        return result;
      error = result.status();
    }
  }
  const std::string name = ForLog(method, 64);
  VLOG_ERROR("Page call " << name << " refused: " << error.message());
  return error.WithContext(name);
}

// The host's five numbers are set first and the data object then adds its members to the same
// record; without a data object the answer holds only the five numbers.
std::string PageExternal::AppInfo() {
  CVelmIAM_AppInfo_Imp info;
  info.SetNumber("dpi", host_->Dpi());
  info.SetNumber("zoomfactor", host_->ZoomFactor());
  info.SetNumber("width", host_->Width());
  info.SetNumber("heigth", host_->Height());
  info.SetNumber("isZoomNormalized", host_->ZoomNormalized());
  if (callback_ != nullptr)
    callback_->FillAppInfo(&info);
  return info.ToJSON();
}

std::string PageExternal::CurrentUrlOrUndefined() {
  // Without an owner the host is not asked and "undefined" takes the address's place.
  return host_->HasOwner() ? host_->CurrentUrl() : kUndefined;
}

std::string PageExternal::AdvertismentUrlOrUndefined() {
  if (!host_->HasOwner())
    return kUndefined;
  std::string url = host_->LocalIndexUrl();
  url += url.find('?') == std::string::npos ? "?id=" : "&id=";
  return url + host_->MachineId();
}

// Without an owner nothing is asked of the host: the numbers stay -1, the id "undefined", scroll
// bars false and the product list empty, while the two address members make the same owner check
// themselves. The members are written in one fixed order.
std::string PageExternal::HostFactsJSON() {
  const bool owned = host_->HasOwner();
  PageProductRecord hosted;
  std::vector<PageProductRecord> installed;
  PageOsVersion os;
  bool scroll_bars = false;
  int zoom = -1, dpi = -1, width = -1, height = -1;
  std::string id = kUndefined;
  if (owned) {
    hosted = host_->HostedApplication();
    installed = host_->InstalledProducts();
    os = host_->OsVersion();
    scroll_bars = host_->DisplayScrollBars();
    zoom = host_->ZoomFactor();
    dpi = host_->Dpi();
    width = host_->Width();
    height = host_->Height();
    id = host_->MachineId();
  }
  // The installed products form a JSON array with commas between records; no products give "[]".
  std::string products = "[";
  for (const PageProductRecord& product : installed) {
    if (products.size() > 1)
      products.push_back(',');
    products.append(ProductRecordJSON(product));
  }
  products.push_back(']');

  std::string out = "{";
  AppendMember("version", QuotePageDataString(kPageInterfaceVersion), &out);
  AppendMember("currentURL", QuotePageDataString(CurrentUrlOrUndefined()), &out);
  AppendMember("advertismentURL", QuotePageDataString(AdvertismentUrlOrUndefined()), &out);
  AppendMember("isDisplayScrollBars", JsonBool(scroll_bars), &out);
  AppendMember("hostedApplication", ProductRecordJSON(hosted), &out);
  AppendMember("installedProducts", products, &out);
  AppendMember("osMajorVersion", std::to_string(os.major_version), &out);
  AppendMember("osMinorVersion", std::to_string(os.minor_version), &out);
  AppendMember("osBuildNumber", std::to_string(os.build_number), &out);
  AppendMember("osPlatformId", std::to_string(os.platform_id), &out);
  AppendMember("osProductType", std::to_string(os.product_type), &out);
  AppendMember("zoomFactor", std::to_string(zoom), &out);
  AppendMember("dpi", std::to_string(dpi), &out);
  AppendMember("width", std::to_string(width), &out);
  AppendMember("heigth", std::to_string(height), &out);
  AppendMember("id", QuotePageDataString(id), &out);
  out.push_back('}');
  return out;
}

StatusOr<std::string> PageExternal::JsAppInfo(const Arguments&) {
  // The record is JSON text sent as a string literal holding it, so the page decodes the literal
  // and then parses the JSON inside.
  return QuoteJsonString(AppInfo());
}

// The message must be a text (missing or null give the empty one), while the parameter may be any
// value. Without a data object the answer is kMessageUndefinedError, 1; with one, an empty message
// answers kMessageUnknown, 2, without calling it, and any other message answers the data object's
// own result. The answer is the decimal number.
StatusOr<std::string> PageExternal::JsSendMessage(const Arguments& args) {
  StatusOr<std::string> message = TextArgument(args, 0);
  if (!message.ok())
    return message.status();
  const std::string parameter = ParameterArgument(args, 1);
  uint32_t result = kMessageUndefinedError;
  if (callback_ != nullptr) {
    result = message->empty() ? static_cast<uint32_t>(kMessageUnknown)
                              : callback_->OnPageMessage(window_name_, *message, parameter);
  }
  return std::to_string(result);
}

StatusOr<std::string> PageExternal::JsSetDisplayScrollBars(const Arguments& args) {
  // Only a truth value or a number is accepted; the answer is null.
  StatusOr<bool> show = BoolArgument(args, 0);
  if (!show.ok())
    return show.status();
  host_->SetDisplayScrollBars(*show);
  return std::string("null");
}

StatusOr<std::string> PageExternal::JsGetDisplayScrollBars(const Arguments&) {
  return JsonBool(host_->DisplayScrollBars());
}

// An empty or missing address is a quiet no-op answering null; any other address must pass the
// policy, or the call fails and the host is not touched.
StatusOr<std::string> PageExternal::JsNavigateURL(const Arguments& args) {
  StatusOr<std::string> url = TextArgument(args, 0);
  if (!url.ok())
    return url.status();
  if (url->empty())
    return std::string("null");
  if (!policy_.MayNavigate(*url))
    return Status::Error("address not allowed: " + ForLog(*url));
  host_->Navigate(*url);
  return std::string("null");
}

StatusOr<std::string> PageExternal::JsOpenBrowser(const Arguments& args) {
  StatusOr<std::string> url = TextArgument(args, 0);
  if (!url.ok())
    return url.status();
  if (url->empty())
    return std::string("null");
  // Only addresses IsWebAddress accepts reach the default browser; an empty or missing one answers
  // null without an action.
  if (!IsWebAddress(*url))
    return Status::Error("only http and https addresses open: " + ForLog(*url));
  host_->OpenInDefaultBrowser(*url);
  return std::string("null");
}

StatusOr<std::string> PageExternal::JsShowFullScreen(const Arguments& args) {
  StatusOr<std::string> url = TextArgument(args, 0);
  if (!url.ok())
    return url.status();
  if (url->empty())
    return std::string("null");
  // The policy is checked before the owner: a disallowed address fails even without an owner,
  // while an allowed one without an owner answers null and shows nothing.
  if (!policy_.MayNavigate(*url))
    return Status::Error("address not allowed: " + ForLog(*url));
  if (host_->HasOwner())
    host_->ShowFullScreen(*url);
  return std::string("null");
}

StatusOr<std::string> PageExternal::JsGetCurrentURL(const Arguments&) {
  return QuoteJsonString(CurrentUrlOrUndefined());
}

StatusOr<std::string> PageExternal::JsGetAdvertismentURL(const Arguments&) {
  return QuoteJsonString(AdvertismentUrlOrUndefined());
}

// Without an owner the record keeps its defaults ("undefined", -1) rather than being the bare
// word "undefined": a page parses the answer as JSON either way and finds the same members.
StatusOr<std::string> PageExternal::JsToJSON(const Arguments&) {
  return QuoteJsonString(HostFactsJSON());
}

StatusOr<std::string> PageExternal::JsSetProperty(const Arguments& args) {
  StatusOr<std::string> value = TextArgument(args, 0);
  if (!value.ok())
    return value.status();
  // The kill-switch request runs first in every case; with a data object the answer is then
  // whether its reply to the kill-switch command is non-zero, without one whether the request
  // succeeded.
  bool result = RequestKillSwitch(registry_, *value);
  if (callback_ != nullptr) {
    result = callback_->OnPageMessage(window_name_, kSetKillSwitchMessage, "") != 0;
  }
  return JsonBool(result);
}

StatusOr<std::string> PageExternal::JsRestartApplication(const Arguments&) {
  // Order matters: the main window is closed and the process ended only after the restart is
  // scheduled; if scheduling fails nothing else happens and the page gets false.
  if (!host_->ScheduleRestart()) {
    VLOG_ERROR("The page asked for a restart; it could not be scheduled");
    return JsonBool(false);
  }
  VLOG_INFO("The page restarts the program");
  host_->CloseMainWindow();
  host_->EndProcessSoon();
  return JsonBool(true);
}

StatusOr<std::string> PageExternal::JsRestartApplication2(const Arguments&) {
  VLOG_INFO("The page starts the program again");
  // Starts a new copy of the program before closing the main window, with no scheduling and no end
  // of the process.
  host_->StartOwnExecutable();
  host_->CloseMainWindow();
  return std::string("null");
}

StatusOr<std::string> PageExternal::JsOnlineContentAvailableCallback(const Arguments& args) {
  // The argument is only checked to be a text, missing or null; whenever it is, the answer is true
  // and nothing else happens.
  StatusOr<std::string> text = TextArgument(args, 0);
  if (!text.ok())
    return text.status();
  return JsonBool(true);
}

// Both answer at once from what the collector's worker has handed over; the collector decides
// about consent. The answer is JSON text inside a string, as with JS_ToJSON.
StatusOr<std::string> PageExternal::JsUserDataSourceList(const Arguments&) {
  // The list needs both an owner and a collector; without either the answer is the literal of
  // "undefined".
  if (!host_->HasOwner() || media_usage_ == nullptr)
    return QuoteJsonString(kUndefined);
  return QuoteJsonString(media_usage_->SourceListJSON());
}

// Asks the collector for one source by name; with no collector, or when it has nothing for that
// name, the answer is the literal of "undefined". No owner check is made here.
StatusOr<std::string> PageExternal::JsUserData(const Arguments& args) {
  StatusOr<std::string> source = TextArgument(args, 0);
  if (!source.ok())
    return source.status();
  std::optional<std::string> data;
  if (media_usage_ != nullptr)
    data = media_usage_->SourceJSON(*source);
  return QuoteJsonString(data ? *data : kUndefined);
}

}  // namespace velm
