#ifndef VELM_PLATFORM_NAMED_MUTEX_H_
#define VELM_PLATFORM_NAMED_MUTEX_H_

#include <chrono>
#include <memory>
#include <string>

namespace velm {

// A system-wide mutex known by name: at most one holder among all processes of the user.
// One object is used by one thread.
class NamedMutex {
 public:
  virtual ~NamedMutex() = default;
  // Waits at most `timeout` to take the mutex; true when this object now holds it.
  virtual bool Wait(std::chrono::milliseconds timeout) = 0;
  // Gives the mutex up; nothing happens when it is not held.
  virtual void Release() = 0;
  // Whether another holder has the mutex right now (tested without taking it for long).
  virtual bool IsHeldElsewhere() = 0;
};

class NamedMutexFactory {
 public:
  virtual ~NamedMutexFactory() = default;
  virtual std::unique_ptr<NamedMutex> Create(const std::string& name) = 0;
};

}  // namespace velm

#endif  // VELM_PLATFORM_NAMED_MUTEX_H_
