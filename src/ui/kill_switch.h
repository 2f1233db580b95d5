#ifndef VELM_UI_KILL_SWITCH_H_
#define VELM_UI_KILL_SWITCH_H_

#include <string>

#include "platform/registry_store.h"

// The kill switch of the page hosts: a per-user value that, once a page has asked for it, stops
// every later run from creating a page host. The page host reads it before creating a host;
// JS_SetProperty writes it.
namespace velm {

// Writes the kill-switch value when `value` is exactly the kill-switch GUID (braces, upper-case
// hexadecimal); any other text writes nothing. Returns whether the value was written.
bool RequestKillSwitch(RegistryStore* registry, const std::string& value);

// Whether the per-user kill-switch value holds the kill-switch GUID (in any letter case).
bool IsKillSwitchSet(RegistryStore* registry);

}  // namespace velm

#endif  // VELM_UI_KILL_SWITCH_H_
