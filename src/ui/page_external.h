#ifndef VELM_UI_PAGE_EXTERNAL_H_
#define VELM_UI_PAGE_EXTERNAL_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "media/media_usage_collector.h"
#include "platform/registry_store.h"
#include "platform/status.h"
#include "ui/page_address_policy.h"
#include "ui/page_host.h"
#include "ui/velm_iam_callback.h"

namespace velm {

// Arguments of one call are at most this long as JSON text; a page cannot make the installer
// hold more.
inline constexpr size_t kMaxPageArgumentsBytes = 64 * 1024;

// One argument of a page call: null (or missing), a truth value, a number or a text.
using PageArgument = std::variant<std::nullptr_t, bool, double, std::string>;

// Reads the arguments of a page call: a JSON array of nulls, truth values, numbers and texts
// (an empty text counts as no arguments). Nested arrays and objects are refused.
StatusOr<std::vector<PageArgument>> ParsePageArguments(std::string_view json);

// `text` as a JSON string literal that any JSON reader accepts: quote, backslash and control
// characters escaped, everything above 127 as \u escapes of its UTF-16 units.
std::string QuoteJsonString(std::string_view text);

// The page's window.external, without a browser: every method the page may call, by name, with
// its arguments as a JSON array, answering a JSON value (a string literal, a number, true or
// false, or null for methods that return nothing). The browser host hands each call of the
// page's script here unchanged. An unknown method, a wrong argument or oversized arguments
// give an error, which the host passes to the page as a failed call.
//
// UI thread only, like the page host it belongs to.
class PageExternal {
 public:
  // `host` must outlive this object. `callback` is the data object behind the page (may be
  // null, and changed later); `registry` receives the kill switch (may be null: never written).
  PageExternal(std::string window_name,
               PageHost* host,
               VelmIAMCallback* callback,
               RegistryStore* registry,
               PageAddressPolicy policy);

  void set_callback(VelmIAMCallback* callback) { callback_ = callback; }
  VelmIAMCallback* callback() const { return callback_; }
  // The media usage collector that JS_UserDataSourceList and JS_UserData answer from (may be
  // null: both answer "undefined"). It must outlive this object or be unset first.
  void set_media_usage(MediaUsageCollector* media_usage) { media_usage_ = media_usage; }

  StatusOr<std::string> Dispatch(std::string_view method, std::string_view arguments_json);

  // The names Dispatch knows, in the order of the page contract.
  static std::vector<std::string> MethodNames();

  // The page data: the host's five numbers and the data object's members.
  std::string AppInfo();
  // The host facts of JS_ToJSON.
  std::string HostFactsJSON();

 private:
  using Arguments = std::vector<PageArgument>;
  using Method = StatusOr<std::string> (PageExternal::*)(const Arguments&);
  struct MethodEntry {
    const char* name;
    size_t max_arguments;
    Method method;
  };
  static const std::vector<MethodEntry>& Methods();

  StatusOr<std::string> JsAppInfo(const Arguments& args);
  StatusOr<std::string> JsSendMessage(const Arguments& args);
  StatusOr<std::string> JsSetDisplayScrollBars(const Arguments& args);
  StatusOr<std::string> JsGetDisplayScrollBars(const Arguments& args);
  StatusOr<std::string> JsNavigateURL(const Arguments& args);
  StatusOr<std::string> JsOpenBrowser(const Arguments& args);
  StatusOr<std::string> JsShowFullScreen(const Arguments& args);
  StatusOr<std::string> JsGetCurrentURL(const Arguments& args);
  StatusOr<std::string> JsGetAdvertismentURL(const Arguments& args);
  StatusOr<std::string> JsToJSON(const Arguments& args);
  StatusOr<std::string> JsSetProperty(const Arguments& args);
  StatusOr<std::string> JsRestartApplication(const Arguments& args);
  StatusOr<std::string> JsRestartApplication2(const Arguments& args);
  StatusOr<std::string> JsOnlineContentAvailableCallback(const Arguments& args);
  StatusOr<std::string> JsUserDataSourceList(const Arguments& args);
  StatusOr<std::string> JsUserData(const Arguments& args);

  std::string CurrentUrlOrUndefined();
  std::string AdvertismentUrlOrUndefined();

  const std::string window_name_;
  PageHost* const host_;
  VelmIAMCallback* callback_;
  MediaUsageCollector* media_usage_ = nullptr;
  RegistryStore* const registry_;
  const PageAddressPolicy policy_;
};

}  // namespace velm

#endif  // VELM_UI_PAGE_EXTERNAL_H_
