#ifndef VELM_RESOURCES_STRING_TABLE_H_
#define VELM_RESOURCES_STRING_TABLE_H_

#include <string>

namespace velm {

// The English text of string resource `id`; empty when there is no such resource.
const std::string& EnglishString(int id);

}  // namespace velm

#endif  // VELM_RESOURCES_STRING_TABLE_H_
