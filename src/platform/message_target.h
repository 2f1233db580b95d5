#ifndef VELM_PLATFORM_MESSAGE_TARGET_H_
#define VELM_PLATFORM_MESSAGE_TARGET_H_

#include <cstdint>
#include <stop_token>

namespace velm {

// Where a worker delivers its window messages: a window owned by the UI thread. This is the
// only way a worker talks to the controller.
//
// Post may be called from any thread and returns at once; false when the window is gone.
// Send runs the window's handler on its owner thread and waits for the result; called on the
// owner thread itself it runs the handler directly.
//
// SendUnlessStopped is the send of a worker that its owner may stop while it waits: once
// `stop` is requested it returns 0 without waiting any longer. A message not yet handled is
// then dropped; one whose handler is running has its answer discarded. The owner can thus stop
// the worker from anywhere, even from the handler of that very message, without the two
// waiting for each other. Only for messages whose arguments do not point into the sender's
// memory, since the handler may still run after the sender went on.
class MessageTarget {
 public:
  virtual ~MessageTarget() = default;
  virtual bool Post(uint32_t message, uintptr_t wparam, intptr_t lparam) = 0;
  virtual intptr_t Send(uint32_t message, uintptr_t wparam, intptr_t lparam) = 0;
  // Targets that answer at once (test doubles) need not override this.
  virtual intptr_t SendUnlessStopped(uint32_t message,
                                     uintptr_t wparam,
                                     intptr_t lparam,
                                     std::stop_token stop) {
    return stop.stop_requested() ? 0 : Send(message, wparam, lparam);
  }
};

}  // namespace velm

#endif  // VELM_PLATFORM_MESSAGE_TARGET_H_
