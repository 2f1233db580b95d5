/*
 * Keeps a registry-like store of keys and typed values in text files: one file per root under
 * root_folder_, named after RegistryRootName with ".reg". Each public method runs its work inside
 * WithHive. WithHive takes the in-process mutex and an exclusive flock on a sibling ".lock" file,
 * then parses the file into a Hive and runs the callback. Only when the callback succeeded and set
 * `changed` does it write the hive back through WriteDurably. Keys are stored under their
 * lower-cased, normalized path and values under their lower-cased name, so lookups ignore ASCII
 * case while keeping the spelling they were created with. After each saved change to the
 * current-user root, SyncAutostart mirrors the RunOnce string values into autostart ".desktop"
 * files.
 */
#include "platform/linux/file_registry_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>

#include "platform/file_util.h"
#include "platform/path.h"
#include "platform/strings.h"

namespace velm {
namespace fs = std::filesystem;
namespace {

// Parse rejects any file whose first line, after right-trimming, is not exactly this text.
constexpr char kHeader[] = "VELM REGISTRY 1";
// The path is written in lower case because hive entries are keyed by lower-cased paths and
// SyncAutostart looks it up directly.
constexpr char kRunOnceKey[] = "software\\microsoft\\windows\\currentversion\\runonce";
// Only files with this prefix and a ".desktop" suffix are removed by SyncAutostart, so other
// autostart entries in the folder are left alone.
constexpr char kAutostartPrefix[] = "velm-runonce-";

// Key paths: separators folded to one "\", none at either end.
std::string NormalizeKey(const std::string& key) {
  std::string out;
  for (char c : key) {
    if (c == '\\' || c == '/') {
      if (!out.empty() && out.back() != '\\')
        out.push_back('\\');
    } else {
      out.push_back(c);
    }
  }
  if (!out.empty() && out.back() == '\\')
    out.pop_back();
  return out;
}

// Quote and Unquote are inverses, so names and texts holding quotes, backslashes or line breaks
// survive a round trip through the one-line-per-value file format.
std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

// Reads a quoted text starting at `pos`; leaves `pos` after the closing quote.
bool Unquote(const std::string& line, size_t* pos, std::string* out) {
  if (*pos >= line.size() || line[*pos] != '"')
    return false;
  ++*pos;
  out->clear();
  while (*pos < line.size()) {
    char c = line[(*pos)++];
    if (c == '"')
      return true;
    if (c != '\\') {
      out->push_back(c);
      continue;
    }
    if (*pos >= line.size())
      return false;
    char e = line[(*pos)++];
    switch (e) {
      case '"':
        out->push_back('"');
        break;
      case '\\':
        out->push_back('\\');
        break;
      case 'n':
        out->push_back('\n');
        break;
      case 'r':
        out->push_back('\r');
        break;
      case 't':
        out->push_back('\t');
        break;
      default:
        return false;
    }
  }
  return false;
}

// Both arguments are lower-cased paths. Every non-empty key descends from the root "". Otherwise
// the check requires a "\\" right after the prefix, so "a\\bc" does not count as a descendant of
// "a\\b".
bool IsDescendant(const std::string& candidate, const std::string& key) {
  if (key.empty())
    return !candidate.empty();
  return candidate.size() > key.size() && StartsWith(candidate, key) &&
         candidate[key.size()] == '\\';
}

// Ancestors are created before the key itself, so every stored key has its parents. "A\\B\\C"
// creates "a", "a\\b" and "a\\b\\c". A key that already exists keeps its earlier spelling. The
// root entry is created separately by Parse and WithHive.
void EnsureKey(FileRegistryStore::Hive* hive, const std::string& path) {
  std::string lower = ToLowerAscii(path);
  if (hive->count(lower))
    return;
  size_t pos = path.rfind('\\');
  if (pos != std::string::npos)
    EnsureKey(hive, path.substr(0, pos));
  (*hive)[lower].path = path;
}

// Splits a Windows command line: blanks separate, double quotes group.
std::vector<std::string> SplitCommandLine(const std::string& command) {
  std::vector<std::string> args;
  std::string current;
  bool quoted = false, any = false;
  for (char c : command) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (any)
        args.push_back(current);
      current.clear();
      any = false;
    } else {
      current.push_back(c);
      any = true;
    }
  }
  if (any)
    args.push_back(current);
  return args;
}

// One argument of a desktop entry's Exec line: quoted, with the quoting escapes, then the
// string escapes of the key file format, and "%" doubled.
std::string DesktopExecArg(const std::string& arg) {
  std::string quoted = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\')
      quoted.push_back('\\');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  std::string out;
  for (char c : quoted) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '%') {
      out += "%%";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// For example, "My App" becomes "velm-runonce-My_20App.desktop". '_' is not in the kept set, so it
// is encoded too as _5F, and two different value names cannot produce the same file name.
std::string AutostartFileName(const std::string& value_name) {
  std::string out = kAutostartPrefix;
  static const char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : value_name) {
    if (std::isalnum(c) || c == '.' || c == '-') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('_');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out + ".desktop";
}

// The exclusive flock blocks until no other process holds it, and it is released when the
// destructor closes the descriptor. ok() is false when the lock file cannot be opened or locked.
class FileLock {
 public:
  explicit FileLock(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~FileLock() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Writes everything to "<path>.new", looping over partial writes, and fsyncs it before rename
// replaces the target. A reader therefore sees either the old file or the complete new one. Every
// failure unlinks the temporary file and leaves the target untouched.
Status WriteDurably(const std::string& path, const std::string& content) {
  const std::string temp = path + ".new";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0)
    return Status::Error("Cannot create " + temp);
  size_t done = 0;
  while (done < content.size()) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n <= 0) {
      ::close(fd);
      ::unlink(temp.c_str());
      return Status::Error("Cannot write " + temp);
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    ::unlink(temp.c_str());
    return Status::Error("Cannot flush " + temp);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return Status::Error("Cannot replace " + path);
  }
  return Status::Ok();
}

}  // namespace

// The returned text also serves as the base name of the root's ".reg" and ".lock" files.
const char* RegistryRootName(RegistryRoot root) {
  switch (root) {
    case RegistryRoot::kLocalMachine:
      return "HKEY_LOCAL_MACHINE";
    case RegistryRoot::kCurrentUser:
      return "HKEY_CURRENT_USER";
    case RegistryRoot::kClassesRoot:
      return "HKEY_CLASSES_ROOT";
  }
  return "HKEY_UNKNOWN";
}

FileRegistryStore::FileRegistryStore(std::string root_folder, std::string autostart_folder)
    : root_folder_(std::move(root_folder)), autostart_folder_(std::move(autostart_folder)) {}

// The map is ordered by lower-cased path, so a parent is written before its children. Keys without
// values are still written so that empty keys survive a reload, but the root is written only when
// it holds values. A DWORD is written as "dword:" and 8 lower-case hex digits.
std::string FileRegistryStore::Serialize(const Hive& hive) {
  std::string out = std::string(kHeader) + "\n";
  for (const auto& [lower, key] : hive) {
    if (lower.empty() && key.values.empty())
      continue;
    out += "[" + key.path + "]\n";
    for (const auto& [lname, value] : key.values) {
      out += Quote(value.name) + "=";
      if (value.is_dword) {
        char buf[20];
        std::snprintf(buf, sizeof buf, "dword:%08x", value.dword);
        out += buf;
      } else {
        out += Quote(value.text);
      }
      out += "\n";
    }
  }
  return out;
}

// Parsing starts from an empty hive holding only the root. A "[path]" line is normalized and its
// ancestors are created; a repeated section adds to the same key, and a repeated value name keeps
// its last line. Errors give 1-based line numbers, and a value line before any key is rejected. A
// DWORD needs exactly 8 hex digits in either case, so stoul cannot overflow. A string value must
// end right at its closing quote.
Status FileRegistryStore::Parse(const std::string& text, Hive* hive) {
  hive->clear();
  (*hive)[""].path = "";
  std::vector<std::string> lines = Split(text, '\n');
  if (lines.empty() || TrimRight(lines[0]) != kHeader) {
    return Status::Error("missing header line \"" + std::string(kHeader) + "\"");
  }
  Key* current = nullptr;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string line = TrimRight(lines[i]);
    const std::string where = "line " + std::to_string(i + 1);
    if (line.empty())
      continue;
    if (line.front() == '[') {
      if (line.back() != ']')
        return Status::Error(where + ": unterminated key");
      std::string path = NormalizeKey(line.substr(1, line.size() - 2));
      EnsureKey(hive, path);
      current = &(*hive)[ToLowerAscii(path)];
      continue;
    }
    if (current == nullptr)
      return Status::Error(where + ": value outside of a key");
    size_t pos = 0;
    Value value;
    if (!Unquote(line, &pos, &value.name) || pos >= line.size() || line[pos] != '=') {
      return Status::Error(where + ": malformed value name");
    }
    ++pos;
    if (line.compare(pos, 6, "dword:") == 0) {
      std::string hex = line.substr(pos + 6);
      if (hex.size() != 8 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        return Status::Error(where + ": malformed dword");
      }
      value.is_dword = true;
      value.dword = static_cast<uint32_t>(std::stoul(hex, nullptr, 16));
    } else if (!Unquote(line, &pos, &value.text) || pos != line.size()) {
      return Status::Error(where + ": malformed string value");
    }
    current->values[ToLowerAscii(value.name)] = value;
  }
  return Status::Ok();
}

// The mutex orders threads of this process and the flock orders processes, so the whole cycle of
// reading, changing and writing is exclusive. A directory creation error is ignored here and
// surfaces as a lock failure. A corrupt file is reported without running fn, so it is never
// overwritten. A missing file starts an empty hive. Changes from an fn that fails are discarded
// even if it set `changed`.
Status FileRegistryStore::WithHive(RegistryRoot root,
                                   const std::function<Status(Hive&, bool*)>& fn) {
  std::lock_guard<std::mutex> guard(mutex_);
  std::error_code ec;
  fs::create_directories(root_folder_, ec);
  const std::string base = JoinPath(root_folder_, RegistryRootName(root));
  const std::string file = base + ".reg";
  FileLock lock(base + ".lock");
  if (!lock.ok())
    return Status::Error("Cannot lock the registry store " + file);

  Hive hive;
  hive[""].path = "";
  if (fs::exists(file, ec)) {
    StatusOr<std::string> text = ReadFileToString(file);
    if (!text.ok())
      return text.status();
    Status parsed = Parse(*text, &hive);
    if (!parsed.ok()) {
      return Status::Error("Registry store " + file + " is corrupt (" + parsed.message() +
                           "); it is left as it is");
    }
  }
  bool changed = false;
  Status result = fn(hive, &changed);
  if (result.ok() && changed) {
    result = WriteDurably(file, Serialize(hive));
    if (result.ok() && root == RegistryRoot::kCurrentUser)
      SyncAutostart(hive);
  }
  return result;
}

// Each RunOnce string value becomes one hidden autostart entry whose Exec line holds its command
// line split and requoted, while DWORD values are skipped. Prefixed files that no current value
// wants are removed, and wanted ones are rewritten. The folder is created only when there is
// something to write. Errors while listing or writing are ignored.
void FileRegistryStore::SyncAutostart(const Hive& hive) {
  if (autostart_folder_.empty())
    return;
  std::map<std::string, std::string> wanted;  // file name -> content
  if (auto it = hive.find(kRunOnceKey); it != hive.end()) {
    for (const auto& [lname, value] : it->second.values) {
      if (value.is_dword)
        continue;
      std::string exec;
      for (const std::string& arg : SplitCommandLine(value.text)) {
        if (!exec.empty())
          exec.push_back(' ');
        exec += DesktopExecArg(arg);
      }
      std::string content = "[Desktop Entry]\nType=Application\nName=" + value.name +
                            "\nExec=" + exec + "\nNoDisplay=true\nX-GNOME-Autostart-enabled=true\n";
      wanted[AutostartFileName(value.name)] = content;
    }
  }
  std::error_code ec;
  if (!wanted.empty())
    fs::create_directories(autostart_folder_, ec);
  for (fs::directory_iterator dir(autostart_folder_, ec), end; !ec && dir != end;
       dir.increment(ec)) {
    std::string name = dir->path().filename().string();
    if (StartsWith(name, kAutostartPrefix) && EndsWith(name, ".desktop") && !wanted.count(name)) {
      std::error_code ignored;
      fs::remove(dir->path(), ignored);
    }
  }
  for (const auto& [name, content] : wanted) {
    WriteFileAtomically(JoinPath(autostart_folder_, name), content);
  }
}

// Any failure inside WithHive, such as a lock failure or a corrupt file, is reported as false.
bool FileRegistryStore::KeyExists(RegistryRoot root, const std::string& key) {
  bool exists = false;
  WithHive(root, [&](Hive& hive, bool*) {
    exists = hive.count(ToLowerAscii(NormalizeKey(key))) > 0;
    return Status::Ok();
  });
  return exists;
}

// Missing ancestors are created along with the key. An existing key, including the root "", causes
// no write.
Status FileRegistryStore::CreateKey(RegistryRoot root, const std::string& key) {
  return WithHive(root, [&](Hive& hive, bool* changed) {
    std::string path = NormalizeKey(key);
    if (!hive.count(ToLowerAscii(path))) {
      EnsureKey(&hive, path);
      *changed = true;
    }
    return Status::Ok();
  });
}

// The key is erased together with every descendant and all their values. The root cannot be
// deleted, and a missing key is an error.
Status FileRegistryStore::DeleteKey(RegistryRoot root, const std::string& key) {
  return WithHive(root, [&](Hive& hive, bool* changed) {
    std::string lower = ToLowerAscii(NormalizeKey(key));
    if (lower.empty())
      return Status::Error("The root key cannot be deleted");
    if (!hive.count(lower))
      return Status::Error("No key " + key);
    for (auto it = hive.begin(); it != hive.end();) {
      if (it->first == lower || IsDescendant(it->first, lower)) {
        it = hive.erase(it);
      } else {
        ++it;
      }
    }
    *changed = true;
    return Status::Ok();
  });
}

// Three separate errors are returned: no such key, no such value, or a value that holds a DWORD.
StatusOr<std::string> FileRegistryStore::GetString(RegistryRoot root,
                                                   const std::string& key,
                                                   const std::string& name) {
  std::string result;
  Status status = WithHive(root, [&](Hive& hive, bool*) {
    auto k = hive.find(ToLowerAscii(NormalizeKey(key)));
    if (k == hive.end())
      return Status::Error("No key " + key);
    auto v = k->second.values.find(ToLowerAscii(name));
    if (v == k->second.values.end())
      return Status::Error("No value " + name + " in " + key);
    if (v->second.is_dword)
      return Status::Error("Value " + name + " is not a string");
    result = v->second.text;
    return Status::Ok();
  });
  if (!status.ok())
    return status;
  return result;
}

StatusOr<uint32_t> FileRegistryStore::GetDword(RegistryRoot root,
                                               const std::string& key,
                                               const std::string& name) {
  uint32_t result = 0;
  Status status = WithHive(root, [&](Hive& hive, bool*) {
    auto k = hive.find(ToLowerAscii(NormalizeKey(key)));
    if (k == hive.end())
      return Status::Error("No key " + key);
    auto v = k->second.values.find(ToLowerAscii(name));
    if (v == k->second.values.end())
      return Status::Error("No value " + name + " in " + key);
    if (!v->second.is_dword)
      return Status::Error("Value " + name + " is not a DWORD");
    result = v->second.dword;
    return Status::Ok();
  });
  if (!status.ok())
    return status;
  return result;
}

// As in KeyExists, any failure inside WithHive counts as false.
bool FileRegistryStore::ValueExists(RegistryRoot root,
                                    const std::string& key,
                                    const std::string& name) {
  bool exists = false;
  WithHive(root, [&](Hive& hive, bool*) {
    auto k = hive.find(ToLowerAscii(NormalizeKey(key)));
    exists = k != hive.end() && k->second.values.count(ToLowerAscii(name)) > 0;
    return Status::Ok();
  });
  return exists;
}

// The key must already exist because this method does not create it. Any value with the same name
// ignoring case is replaced whatever its type, and it takes this call's spelling. `changed` is set
// even when nothing differs, so the file is always rewritten.
Status FileRegistryStore::SetString(RegistryRoot root,
                                    const std::string& key,
                                    const std::string& name,
                                    const std::string& value) {
  return WithHive(root, [&](Hive& hive, bool* changed) {
    auto k = hive.find(ToLowerAscii(NormalizeKey(key)));
    if (k == hive.end())
      return Status::Error("No key " + key);
    Value& v = k->second.values[ToLowerAscii(name)];
    v = Value{name, false, value, 0};
    *changed = true;
    return Status::Ok();
  });
}

// This follows the same rules as SetString, and the text field is left empty for a DWORD.
Status FileRegistryStore::SetDword(RegistryRoot root,
                                   const std::string& key,
                                   const std::string& name,
                                   uint32_t value) {
  return WithHive(root, [&](Hive& hive, bool* changed) {
    auto k = hive.find(ToLowerAscii(NormalizeKey(key)));
    if (k == hive.end())
      return Status::Error("No key " + key);
    k->second.values[ToLowerAscii(name)] = Value{name, true, "", value};
    *changed = true;
    return Status::Ok();
  });
}

Status FileRegistryStore::DeleteValue(RegistryRoot root,
                                      const std::string& key,
                                      const std::string& name) {
  return WithHive(root, [&](Hive& hive, bool* changed) {
    auto k = hive.find(ToLowerAscii(NormalizeKey(key)));
    if (k == hive.end())
      return Status::Error("No key " + key);
    if (k->second.values.erase(ToLowerAscii(name)) == 0) {
      return Status::Error("No value " + name + " in " + key);
    }
    *changed = true;
    return Status::Ok();
  });
}

// Names come back in the spelling they were stored with, ordered by their lower-cased form.
StatusOr<std::vector<std::string>> FileRegistryStore::ValueNames(RegistryRoot root,
                                                                 const std::string& key) {
  std::vector<std::string> names;
  Status status = WithHive(root, [&](Hive& hive, bool*) {
    auto k = hive.find(ToLowerAscii(NormalizeKey(key)));
    if (k == hive.end())
      return Status::Error("No key " + key);
    for (const auto& [lname, value] : k->second.values)
      names.push_back(value.name);
    return Status::Ok();
  });
  if (!status.ok())
    return status;
  return names;
}

// Only direct children are listed: descendants whose remaining path holds no further "\\".
// Lower-casing keeps the length, so the cut at lower.size()+1 also fits the stored path. Under
// "Software", the key "Software\\Velm\\x" is skipped because its rest is "Velm\\x".
StatusOr<std::vector<std::string>> FileRegistryStore::SubKeyNames(RegistryRoot root,
                                                                  const std::string& key) {
  std::vector<std::string> names;
  Status status = WithHive(root, [&](Hive& hive, bool*) {
    std::string lower = ToLowerAscii(NormalizeKey(key));
    if (!hive.count(lower))
      return Status::Error("No key " + key);
    for (const auto& [child_lower, child] : hive) {
      if (!IsDescendant(child_lower, lower))
        continue;
      std::string rest = child.path.substr(lower.empty() ? 0 : lower.size() + 1);
      if (rest.find('\\') == std::string::npos)
        names.push_back(rest);
    }
    return Status::Ok();
  });
  if (!status.ok())
    return status;
  return names;
}

}  // namespace velm
