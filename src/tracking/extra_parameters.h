#ifndef VELM_TRACKING_EXTRA_PARAMETERS_H_
#define VELM_TRACKING_EXTRA_PARAMETERS_H_

#include <string>
#include <string_view>
#include <vector>

namespace velm {

// Adds `text` ("&key=value", one or more such parameters) to the extra parameters held for the
// next action. A key already held is replaced in place by the newer value, so that the action's
// URL never carries one key twice (a service reading it would take either the first or the last
// value, depending on its parser); a new key is appended. Header-only so that every tracker,
// the recording double of the tests too, merges the same way without linking the tracker.
inline std::string MergeExtraParameters(std::string_view held, std::string_view text) {
  // "&a=1&b=2" as its parameters, each with its leading "&".
  const auto split = [](std::string_view all) {
    std::vector<std::string_view> parameters;
    while (!all.empty()) {
      const size_t next = all.find('&', 1);
      parameters.push_back(all.substr(0, next));
      all = next == std::string_view::npos ? std::string_view() : all.substr(next);
    }
    return parameters;
  };
  const auto key = [](std::string_view parameter) {
    if (!parameter.empty() && parameter.front() == '&')
      parameter.remove_prefix(1);
    return parameter.substr(0, parameter.find('='));
  };
  std::vector<std::string_view> parameters = split(held);
  for (std::string_view added : split(text)) {
    bool replaced = false;
    for (std::string_view& parameter : parameters) {
      if (key(parameter) == key(added)) {
        parameter = added;
        replaced = true;
        break;
      }
    }
    if (!replaced)
      parameters.push_back(added);
  }
  std::string merged;
  for (std::string_view parameter : parameters)
    merged += parameter;
  return merged;
}

}  // namespace velm

#endif  // VELM_TRACKING_EXTRA_PARAMETERS_H_
