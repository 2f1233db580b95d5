#ifndef VELM_PLATFORM_PRESET_MACHINE_FACTS_H_
#define VELM_PLATFORM_PRESET_MACHINE_FACTS_H_

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <tuple>

#include "platform/machine_facts.h"
#include "platform/strings.h"

namespace velm {

// Machine facts given in advance rather than read from the machine: what a test sets up, or
// what support tells `velm-offer lint` a customer's machine would answer. Registry names compare
// ignoring letter case, as the system's do. Registry questions are counted, so tests can see
// which conditions were asked. Thread-safe.
class PresetMachineFacts : public MachineFacts {
 public:
  WindowsVersionInfo WindowsVersion() override { return windows_version; }

  bool RegistryValueExists(RegistryRoot root,
                           const std::string& key,
                           const std::string& name) override {
    std::lock_guard<std::mutex> guard(mutex_);
    ++registry_questions_;
    return present_values_.count(Key(root, key, name)) > 0 ||
           strings_.count(Key(root, key, name)) > 0;
  }
  std::optional<std::string> RegistryString(RegistryRoot root,
                                            const std::string& key,
                                            const std::string& name,
                                            size_t max_chars) override {
    std::lock_guard<std::mutex> guard(mutex_);
    ++registry_questions_;
    auto it = strings_.find(Key(root, key, name));
    if (it == strings_.end() || Utf8ToUtf16(it->second).size() > max_chars)
      return std::nullopt;
    return it->second;
  }
  std::string CountryCode() override { return country_code; }
  bool IsFilePresent(const std::string& path) override {
    std::lock_guard<std::mutex> guard(mutex_);
    return files_.count(path) > 0;
  }

  // A value that exists (its content does not matter).
  void AddRegistryValue(RegistryRoot root, const std::string& key, const std::string& name) {
    std::lock_guard<std::mutex> guard(mutex_);
    present_values_.insert(Key(root, key, name));
  }
  void SetRegistryString(RegistryRoot root,
                         const std::string& key,
                         const std::string& name,
                         const std::string& value) {
    std::lock_guard<std::mutex> guard(mutex_);
    strings_[Key(root, key, name)] = value;
  }
  void AddFile(const std::string& path) {
    std::lock_guard<std::mutex> guard(mutex_);
    files_.insert(path);
  }
  int registry_questions() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return registry_questions_;
  }

  WindowsVersionInfo windows_version{10, 0, 0, true};
  std::string country_code;

 private:
  using RegistryKey = std::tuple<int, std::string, std::string>;
  static RegistryKey Key(RegistryRoot root, const std::string& key, const std::string& name) {
    return {static_cast<int>(root), ToLowerAscii(key), ToLowerAscii(name)};
  }

  mutable std::mutex mutex_;
  std::set<RegistryKey> present_values_;
  std::map<RegistryKey, std::string> strings_;
  std::set<std::string> files_;
  int registry_questions_ = 0;
};

}  // namespace velm

#endif  // VELM_PLATFORM_PRESET_MACHINE_FACTS_H_
