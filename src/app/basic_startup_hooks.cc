#include "app/basic_startup_hooks.h"

#include <iostream>

#include "app/app_constants.h"
#include "app/stub_installer_app.h"
#include "log/log.h"
#include "platform/message_box.h"

namespace velm {

void BasicStartupHooks::TrackAction(const std::string& action, const std::string& gm_id,
                                    const std::string& third) {
  VLOG_INFO("Tracked action " << action << " (" << gm_id << ", " << third << ")");
}

int BasicStartupHooks::ShowMessageBox(const std::string& text, unsigned style) {
  VLOG_INFO("Message box: " << text);
  std::cerr << kAppName << ": " << text << "\n";
  return (style & 0xF) == kMbYesNo ? kIdNo : kIdOk;
}

std::string BasicStartupHooks::LoadString(int id) { return LoadLocalizedStringWithAppName(id); }

Status BasicStartupHooks::WriteLocalPageFiles(const std::string&) { return Status::Ok(); }

void BasicStartupHooks::DeleteLocalPageFiles(const std::string&) {}

void BasicStartupHooks::SelectInterfaceLanguage(std::optional<uint16_t> test_language) {
  velm::SelectInterfaceLanguage(localization_, test_language);
}

void BasicStartupHooks::RunMainWindow(CStubInstallerApp& app) {
  VLOG_INFO("Main window not available in this build; GM id \"" << app.run().gm_id << "\"");
  std::cerr << kAppName << " " << app.run().own_version
            << ": start-up finished for GM id \"" << app.run().gm_id
            << "\". The main window, download and installation are not built yet.\n";
}

}  // namespace velm
