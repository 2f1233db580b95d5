/*
 * Test helpers for scratch files and the environment. ScopedTempDir creates a unique folder and
 * deletes it recursively when destroyed. ScopedEnv sets or unsets a variable, then restores the
 * earlier value or absence when it goes. WriteFile and ReadFile move whole files as raw bytes.
 */
#include "support/temp_dir.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace velm::testing {
namespace fs = std::filesystem;

ScopedTempDir::ScopedTempDir() {
  // mkdtemp replaces the trailing XXXXXX inside the buffer itself, so after the call pattern holds
  // the name of the created folder, which is kept as path_.
  std::string pattern = (fs::temp_directory_path() / "velm-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScopedTempDir::~ScopedTempDir() {
  std::error_code ec;
  // Tests may leave read-only entries behind; make them writable before removing.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    // Adding owner rights lets remove_all delete entries inside read-only folders; every
    // filesystem error is collected in ec instead of being thrown from the destructor.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

std::string ScopedTempDir::Child(const std::string& name) const {
  return (fs::path(path_) / name).string();
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  // The earlier state is recorded before changing anything, so the destructor can put back either
  // the old value or the absence of the variable.
  if (const char* old = std::getenv(name)) {
    had_value_ = true;
    old_value_ = old;
  }
  if (value) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
}

ScopedEnv::~ScopedEnv() {
  if (had_value_) {
    setenv(name_.c_str(), old_value_.c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

void WriteFile(const std::string& path, const std::string& content) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace velm::testing
