#ifndef VELM_PLATFORM_LINUX_FLOCK_NAMED_MUTEX_H_
#define VELM_PLATFORM_LINUX_FLOCK_NAMED_MUTEX_H_

#include "platform/named_mutex.h"

namespace velm {

// Named mutexes as flock()ed files "velm-mutex-<name>.lock" in one folder. The lock belongs to
// the open file, so it is released when the process ends, however it ends.
class FlockNamedMutexFactory : public NamedMutexFactory {
 public:
  explicit FlockNamedMutexFactory(std::string lock_folder);
  std::unique_ptr<NamedMutex> Create(const std::string& name) override;

 private:
  std::string lock_folder_;
};

}  // namespace velm

#endif  // VELM_PLATFORM_LINUX_FLOCK_NAMED_MUTEX_H_
