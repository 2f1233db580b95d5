#ifndef VELM_PLATFORM_PLATFORM_SERVICES_H_
#define VELM_PLATFORM_PLATFORM_SERVICES_H_

#include "platform/code_pages.h"
#include "platform/http_client.h"
#include "platform/known_folders.h"
#include "platform/machine_facts.h"
#include "platform/named_mutex.h"
#include "platform/registry_store.h"
#include "platform/system_info.h"
#include "platform/user_locale.h"
#include "platform/xml_reader.h"

namespace velm {

// The operating-system facilities the core calls on, handed to it in one piece. The owner (the
// executable's main, or a test) keeps the objects alive for as long as the core runs.
struct PlatformServices {
  KnownFolders* folders = nullptr;
  RegistryStore* registry = nullptr;
  NamedMutexFactory* mutexes = nullptr;
  SystemInfo* system = nullptr;
  MachineFacts* machine = nullptr;
  XmlReaderFactory* xml = nullptr;
  CodePageConverter* code_pages = nullptr;
  UserLocale* user_locale = nullptr;
  HttpClient* http = nullptr;
};

}  // namespace velm

#endif  // VELM_PLATFORM_PLATFORM_SERVICES_H_
