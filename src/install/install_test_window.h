#ifndef VELM_INSTALL_INSTALL_TEST_WINDOW_H_
#define VELM_INSTALL_INSTALL_TEST_WINDOW_H_

// For tests of the install manager: the window its requests name, and its messages as texts.

#include <memory>
#include <string>
#include <vector>

#include "integrity/signature_gate.h"
#include "platform/fake/recording_message_target.h"

namespace velm {

// Messages as comparable texts: "posted <number> <wParam> <lParam>".
inline std::string Posted(uint32_t message, uintptr_t wparam, intptr_t lparam) {
  return "posted " + std::to_string(message) + " " + std::to_string(wparam) + " " +
         std::to_string(lparam);
}

// Every message `target` received, posted ones as Posted() writes them, sent ones as
// "sent <number>".
inline std::vector<std::string> Messages(const RecordingMessageTarget& target) {
  std::vector<std::string> texts;
  for (const RecordingMessageTarget::Message& m : target.messages())
    texts.push_back(m.sent ? "sent " + std::to_string(m.message)
                           : Posted(m.message, m.wparam, m.lparam));
  return texts;
}

// The gate's window for tests: its messages go to `target`; its box is only counted.
class TestGateWindow : public SignatureGateWindow {
 public:
  explicit TestGateWindow(std::shared_ptr<MessageTarget> target) : target_(std::move(target)) {}
  MessageTarget& messages() override { return *target_; }
  void BringIntoView() override {}
  int ShowMessageBox(const std::string&, unsigned) override {
    ++boxes;
    return 1;
  }
  int boxes = 0;

 private:
  std::shared_ptr<MessageTarget> target_;
};

}  // namespace velm

#endif  // VELM_INSTALL_INSTALL_TEST_WINDOW_H_
