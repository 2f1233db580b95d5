#ifndef VELM_PLATFORM_ENVIRONMENT_H_
#define VELM_PLATFORM_ENVIRONMENT_H_

#include <string>
#include <utility>
#include <vector>

namespace velm {

// An environment block: NAME and VALUE pairs in the order the system keeps them.
using EnvironmentBlock = std::vector<std::pair<std::string, std::string>>;

// The environment of this process, read when called. Each platform implementation defines it;
// entries without "=" after the first character are left out.
EnvironmentBlock ReadProcessEnvironment();

}  // namespace velm

#endif  // VELM_PLATFORM_ENVIRONMENT_H_
