/*
 * Test double for MessageTarget. Post and Send append each message to one ordered list, marked
 * with whether it was sent, and wake any WaitFor. Send then returns the answer of the handler from
 * set_on_send, or 0 when none is set.
 */
#ifndef VELM_PLATFORM_FAKE_RECORDING_MESSAGE_TARGET_H_
#define VELM_PLATFORM_FAKE_RECORDING_MESSAGE_TARGET_H_

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/message_target.h"

namespace velm {

// A message target for tests of workers: records every posted and sent message in order and
// answers sends through `on_send`. Thread-safe.
class RecordingMessageTarget : public MessageTarget {
 public:
  struct Message {
    uint32_t message;
    uintptr_t wparam;
    intptr_t lparam;
    bool sent;
  };

  bool Post(uint32_t message, uintptr_t wparam, intptr_t lparam) override {
    Record({message, wparam, lparam, false});
    return true;
  }
  intptr_t Send(uint32_t message, uintptr_t wparam, intptr_t lparam) override {
    Record({message, wparam, lparam, true});
    // The handler is copied under the lock and called outside it, so it may itself post, send or
    // replace the handler without deadlocking on mutex_. The message is already recorded when the
    // handler runs.
    std::function<intptr_t(uint32_t, uintptr_t, intptr_t)> handler;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      handler = on_send_;
    }
    return handler ? handler(message, wparam, lparam) : 0;
  }

  void set_on_send(std::function<intptr_t(uint32_t, uintptr_t, intptr_t)> handler) {
    std::lock_guard<std::mutex> guard(mutex_);
    on_send_ = std::move(handler);
  }

  // Returns a copy, so a test can inspect it while workers keep recording.
  std::vector<Message> messages() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return messages_;
  }

  // Waits until a message with this number has arrived; false after `timeout`.
  bool WaitFor(uint32_t message, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The whole list is scanned, so a message that arrived before this call satisfies the wait at
    // once.
    return arrived_.wait_for(lock, timeout, [&] {
      for (const Message& m : messages_) {
        if (m.message == message)
          return true;
      }
      return false;
    });
  }

 private:
  void Record(const Message& m) {
    std::lock_guard<std::mutex> guard(mutex_);
    messages_.push_back(m);
    arrived_.notify_all();
  }

  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Message> messages_;
  std::function<intptr_t(uint32_t, uintptr_t, intptr_t)> on_send_;
};

}  // namespace velm

#endif  // VELM_PLATFORM_FAKE_RECORDING_MESSAGE_TARGET_H_
