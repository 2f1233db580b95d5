/* The set-up of the Velm Demo Tools, the demo's Windows set-up that installs in steps the way
 * the product family's bootstrappers do. The installer runs it three times:
 *
 *   /q /u /UFPATH="folder"            unpack: folder\VelmTools\Setup.exe (a copy of this
 *                                     program) and the product's files beside it
 *   /s /v"/qn VELM.SKIP_INSTALL=1"    prerequisites only: the shared runtime into
 *                                     %ProgramData%\Velm\Demo Tools Runtime
 *   /s /v"/qn PROPERTY=value ... INSTALLDIR=\"folder\" "
 *                                     the product: the unpacked files into INSTALLDIR (default
 *                                     %LOCALAPPDATA%\Programs\Velm Demo Tools) and the user's
 *                                     choices into its settings.ini
 *
 * Each step needs the one before it: the product step refuses to run without the runtime and
 * without the unpacked files. Exit codes are those of a package installation: 0 success, 1603
 * a failed step (the cause on standard error), 1639 arguments it does not understand. A path
 * may use "\" or "/"; one starting with "/" is rooted on the current drive, which is how a
 * Windows-program runner on Linux (Wine's Z: drive) sees the installer's folders.
 *
 * Built with mingw-w64 by make_demo_offer.sh; the subfolder below is the offer's
 * extractSubfolder in velmtools.xml, and both must change together. */
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>
#include <windows.h>

#define EXIT_OK 0
#define EXIT_INSTALL_FAILURE 1603
#define EXIT_INVALID_COMMAND_LINE 1639

static const wchar_t kSubfolder[] = L"VelmTools";
static const wchar_t kProductFolder[] = L"Programs\\Velm Demo Tools";
static const wchar_t kRuntimeFolder[] = L"Velm\\Demo Tools Runtime";

/* The product's files, unpacked by the first step and installed by the last. */
static const struct {
  const wchar_t* name;
  const char* text;
} kPayload[] = {
    {L"velm-tools.txt", "Velm Demo Tools 2.1\r\n"},
    {L"readme.txt",
     "Velm Demo Tools\r\n\r\nInstalled in steps by the Velm web installer: unpacked, its "
     "runtime set up, then the tools themselves.\r\n"},
};

typedef struct {
  wchar_t path[MAX_PATH * 2];
} Path;

static void Join(Path* out, const wchar_t* folder, const wchar_t* name) {
  const size_t length = wcslen(folder);
  const int separator = length > 0 && (folder[length - 1] == L'\\' || folder[length - 1] == L'/');
  _snwprintf(out->path, MAX_PATH * 2, L"%ls%ls%ls", folder, separator ? L"" : L"\\", name);
  out->path[MAX_PATH * 2 - 1] = 0;
}

static int IsFolder(const wchar_t* path) {
  const DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

static int IsFile(const wchar_t* path) {
  const DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

/* Creates `folder` with every missing parent; true when it is a folder afterwards. */
static int MakeFolders(const wchar_t* folder) {
  Path copy;
  wcsncpy(copy.path, folder, MAX_PATH * 2 - 1);
  copy.path[MAX_PATH * 2 - 1] = 0;
  for (wchar_t* at = copy.path + 1; *at; ++at) {
    if ((*at == L'\\' || *at == L'/') && at[-1] != L':' && at[-1] != L'\\' && at[-1] != L'/') {
      const wchar_t kept = *at;
      *at = 0;
      CreateDirectoryW(copy.path, NULL);
      *at = kept;
    }
  }
  CreateDirectoryW(copy.path, NULL);
  return IsFolder(folder);
}

static int WriteText(const wchar_t* path, const char* text) {
  FILE* out = _wfopen(path, L"wb");
  if (!out)
    return 0;
  const int written = fputs(text, out) >= 0;
  return fclose(out) == 0 && written;
}

static int Fail(const char* what, const wchar_t* path) {
  fprintf(stderr, "Velm Demo Tools set-up: %s: %ls (error %lu)\n", what, path,
          (unsigned long)GetLastError());
  return EXIT_INSTALL_FAILURE;
}

/* The known folder in the environment variable `name`, else `fallback`. */
static const wchar_t* Folder(const wchar_t* name, const wchar_t* fallback) {
  const wchar_t* value = _wgetenv(name);
  return value && *value ? value : fallback;
}

/* ---- The property list of /v: switches and NAME=value pairs, a value maybe in quotes ---- */

#define MAX_PROPERTIES 32

typedef struct {
  wchar_t name[64];
  wchar_t value[MAX_PATH * 2];
} Property;

typedef struct {
  Property items[MAX_PROPERTIES];
  int count;
} Properties;

static void ParseProperties(const wchar_t* text, Properties* out) {
  out->count = 0;
  const wchar_t* at = text;
  while (*at && out->count < MAX_PROPERTIES) {
    while (*at == L' ' || *at == L'\t')
      ++at;
    if (!*at)
      break;
    const wchar_t* name = at;
    while (*at && *at != L'=' && *at != L' ' && *at != L'\t')
      ++at;
    if (*at != L'=')
      continue; /* a switch such as /qn */
    Property* property = &out->items[out->count++];
    _snwprintf(property->name, 64, L"%.*ls", (int)(at - name), name);
    property->name[63] = 0;
    ++at;
    const wchar_t* value = at;
    if (*at == L'"') {
      value = ++at;
      while (*at && *at != L'"')
        ++at;
    } else {
      while (*at && *at != L' ' && *at != L'\t')
        ++at;
    }
    _snwprintf(property->value, MAX_PATH * 2, L"%.*ls", (int)(at - value), value);
    property->value[MAX_PATH * 2 - 1] = 0;
    if (*at == L'"')
      ++at;
  }
}

static const wchar_t* Get(const Properties* properties, const wchar_t* name) {
  for (int i = 0; i < properties->count; ++i) {
    if (_wcsicmp(properties->items[i].name, name) == 0)
      return properties->items[i].value;
  }
  return NULL;
}

static int Is(const Properties* properties, const wchar_t* name, const wchar_t* value) {
  const wchar_t* found = Get(properties, name);
  return found && wcscmp(found, value) == 0;
}

/* ---- The steps ---------------------------------------------------------------------------- */

static int Unpack(const wchar_t* folder) {
  Path target;
  Join(&target, folder, kSubfolder);
  if (!MakeFolders(target.path))
    return Fail("cannot create the unpack folder", target.path);
  wchar_t self[MAX_PATH * 2];
  const DWORD length = GetModuleFileNameW(NULL, self, MAX_PATH * 2);
  if (length == 0 || length >= MAX_PATH * 2)
    return Fail("cannot find the set-up itself", L"");
  Path setup;
  Join(&setup, target.path, L"Setup.exe");
  if (!CopyFileW(self, setup.path, FALSE))
    return Fail("cannot unpack", setup.path);
  for (size_t i = 0; i < sizeof(kPayload) / sizeof(kPayload[0]); ++i) {
    Path file;
    Join(&file, target.path, kPayload[i].name);
    if (!WriteText(file.path, kPayload[i].text))
      return Fail("cannot unpack", file.path);
  }
  return EXIT_OK;
}

static void RuntimeFile(Path* out) {
  Path folder;
  Join(&folder, Folder(L"ProgramData", L"C:\\ProgramData"), kRuntimeFolder);
  Join(out, folder.path, L"velmrt.txt");
}

static int InstallPrerequisites(void) {
  Path folder;
  Join(&folder, Folder(L"ProgramData", L"C:\\ProgramData"), kRuntimeFolder);
  if (!MakeFolders(folder.path))
    return Fail("cannot create the runtime folder", folder.path);
  Path runtime;
  RuntimeFile(&runtime);
  if (!WriteText(runtime.path, "Velm Demo Tools Runtime 1.0\r\n"))
    return Fail("cannot install the runtime", runtime.path);
  return EXIT_OK;
}

static int InstallProduct(const Properties* properties) {
  if (!Is(properties, L"VELM.IS_EULA_ACCEPTED", L"1")) {
    fprintf(stderr, "Velm Demo Tools set-up: the licence was not accepted\n");
    return EXIT_INSTALL_FAILURE;
  }
  Path runtime;
  RuntimeFile(&runtime);
  if (!IsFile(runtime.path))
    return Fail("the prerequisites are not installed", runtime.path);

  Path folder;
  const wchar_t* chosen = Get(properties, L"INSTALLDIR");
  if (chosen && *chosen) {
    wcsncpy(folder.path, chosen, MAX_PATH * 2 - 1);
    folder.path[MAX_PATH * 2 - 1] = 0;
  } else {
    Join(&folder, Folder(L"LOCALAPPDATA", L"C:\\users\\Public\\AppData\\Local"), kProductFolder);
  }
  if (!MakeFolders(folder.path))
    return Fail("cannot create the installation folder", folder.path);

  /* The files come from the unpacked set-up's folder, beside this program. */
  wchar_t self[MAX_PATH * 2];
  const DWORD length = GetModuleFileNameW(NULL, self, MAX_PATH * 2);
  if (length == 0 || length >= MAX_PATH * 2)
    return Fail("cannot find the set-up itself", L"");
  wchar_t* slash = wcsrchr(self, L'\\');
  if (slash)
    *slash = 0;
  for (size_t i = 0; i < sizeof(kPayload) / sizeof(kPayload[0]); ++i) {
    Path from, to;
    Join(&from, self, kPayload[i].name);
    Join(&to, folder.path, kPayload[i].name);
    if (!CopyFileW(from.path, to.path, FALSE))
      return Fail("cannot install", from.path);
  }

  const wchar_t* interval = Get(properties, L"VELM.UPDATE_CHECK_INTERVAL");
  char settings[512];
  snprintf(
      settings, sizeof(settings),
      "[Velm Demo Tools]\r\nDesktopShortcut=%d\r\nFileAssociations=%d\r\n"
      "UpdateCheckInterval=%ls\r\nSendUsageStatistics=%d\r\n",
      Is(properties, L"VELM.INSTALL_DESKTOPSHORTCUT", L"1"),
      Is(properties, L"VELM.INSTALL_EXTENSIONS", L"1"), interval ? interval : L"0",
      Get(properties, L"VELM.SENDUSAGESTATISTICS.3A1C07F4_D2E6_4B95_8F13_C6B0294E7A5D") ? 0 : 1);
  Path file;
  Join(&file, folder.path, L"settings.ini");
  if (!WriteText(file.path, settings))
    return Fail("cannot write", file.path);
  return EXIT_OK;
}

int wmain(int argc, wchar_t** argv) {
  int unpack = 0;
  const wchar_t* unpack_folder = NULL;
  const wchar_t* property_list = NULL;
  for (int i = 1; i < argc; ++i) {
    const wchar_t* arg = argv[i];
    if (_wcsicmp(arg, L"/u") == 0)
      unpack = 1;
    else if (_wcsnicmp(arg, L"/UFPATH=", 8) == 0)
      unpack_folder = arg + 8;
    else if (_wcsnicmp(arg, L"/v", 2) == 0)
      property_list = arg + 2;
    else if (_wcsicmp(arg, L"/q") != 0 && _wcsicmp(arg, L"/s") != 0)
      return EXIT_INVALID_COMMAND_LINE;
  }
  if (unpack && unpack_folder && *unpack_folder && !property_list)
    return Unpack(unpack_folder);
  if (unpack || unpack_folder || !property_list) {
    fprintf(stderr,
            "usage: /q /u /UFPATH=folder | /s /v\"/qn VELM.SKIP_INSTALL=1\" | "
            "/s /v\"/qn VELM.IS_EULA_ACCEPTED=1 ... INSTALLDIR=\\\"folder\\\"\"\n");
    return EXIT_INVALID_COMMAND_LINE;
  }
  Properties properties;
  ParseProperties(property_list, &properties);
  if (Is(&properties, L"VELM.SKIP_INSTALL", L"1"))
    return InstallPrerequisites();
  return InstallProduct(&properties);
}
