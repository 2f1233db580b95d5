#ifndef VELM_TESTS_SUPPORT_TEMP_DIR_H_
#define VELM_TESTS_SUPPORT_TEMP_DIR_H_

#include <string>

namespace velm::testing {

// A fresh folder under the temp folder, removed with everything in it when the object goes.
class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() joined with `name`.
  std::string Child(const std::string& name) const;

 private:
  std::string path_;
};

// Sets an environment variable for the life of the object and restores it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);  // value nullptr: unset
  ~ScopedEnv();

 private:
  std::string name_;
  bool had_value_ = false;
  std::string old_value_;
};

// Writes `content` to `path`, creating missing folders.
void WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);

}  // namespace velm::testing

#endif  // VELM_TESTS_SUPPORT_TEMP_DIR_H_
