#ifndef VELM_PLATFORM_MESSAGE_TARGET_H_
#define VELM_PLATFORM_MESSAGE_TARGET_H_

#include <cstdint>

namespace velm {

// Where a worker delivers its window messages: a window owned by the UI thread. This is the
// only way a worker talks to the controller.
//
// Post may be called from any thread and returns at once; false when the window is gone.
// Send runs the window's handler on its owner thread and waits for the result; called on the
// owner thread itself it runs the handler directly.
class MessageTarget {
 public:
  virtual ~MessageTarget() = default;
  virtual bool Post(uint32_t message, uintptr_t wparam, intptr_t lparam) = 0;
  virtual intptr_t Send(uint32_t message, uintptr_t wparam, intptr_t lparam) = 0;
};

}  // namespace velm

#endif  // VELM_PLATFORM_MESSAGE_TARGET_H_
