#ifndef VELM_UI_VELM_IAM_CALLBACK_H_
#define VELM_UI_VELM_IAM_CALLBACK_H_

#include <cstdint>
#include <string>

#include "ui/app_info.h"

namespace velm {

// What a page host reports to the object behind its page. The host calls these on the thread
// that owns its browser window. The window name is the one given to the host when it was
// created; texts are UTF-8.
class VelmIAMCallback {
 public:
  virtual ~VelmIAMCallback() = default;
  // The top-level document completed (success true) or navigation failed (success false).
  virtual void OnPageLoaded(const std::string& window_name,
                            const std::string& url,
                            bool success) = 0;
  // One command of the page (window.external.JS_SendMessage); returns a PageMessageResult.
  virtual uint32_t OnPageMessage(const std::string& window_name,
                                 const std::string& message,
                                 const std::string& parameter) = 0;
  // Adds this object's members to the page data being built for JS_AppInfo.
  virtual bool FillAppInfo(VelmIAM_AppInfo* info) = 0;
};

}  // namespace velm

#endif  // VELM_UI_VELM_IAM_CALLBACK_H_
