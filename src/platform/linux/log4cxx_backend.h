/*
 * Declares the factory for the log4cxx LogBackend, which appends UTF-8 lines to a file.
 */
#ifndef VELM_PLATFORM_LINUX_LOG4CXX_BACKEND_H_
#define VELM_PLATFORM_LINUX_LOG4CXX_BACKEND_H_

#include <memory>

#include "platform/log_backend.h"

namespace velm {

std::unique_ptr<LogBackend> CreateLog4cxxBackend();

}  // namespace velm

#endif  // VELM_PLATFORM_LINUX_LOG4CXX_BACKEND_H_
