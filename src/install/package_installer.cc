/*
 * Installs a package without the system installer. InstallProduct first parses the command line,
 * checks that the package can be read, takes a named mutex that shuts out a parallel installation,
 * opens the package and asks PlanMsiInstall for a plan. An Installation then carries the plan out.
 * It makes a scratch folder and unpacks every cabinet into it while FollowingHasher checks
 * MsiFileHash. It then creates the folders, moves each file into place, writes the registry values
 * and registers the product under the uninstall key. Journal records each change, so a failure or
 * cancellation undoes them newest first. FindInstalledProduct reads that registration back.
 */
#include "install/package_installer.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "install/install_constants.h"
#include "install/msi_command_line.h"
#include "install/msi_install_plan.h"
#include "install/msi_log.h"
#include "log/log.h"
#include "platform/md5_hasher.h"
#include "platform/path.h"
#include "platform/strings.h"

namespace velm {
namespace fs = std::filesystem;
namespace {

// The system error number a Windows log would show for a failed file operation.
int WindowsErrorOf(const std::error_code& error) {
  // Checked in this order; any error that matches none of these, including an empty error_code,
  // ends as 29.
  if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted)
    return 5;  // ERROR_ACCESS_DENIED
  if (error == std::errc::no_space_on_device)
    return 112;  // ERROR_DISK_FULL
  if (error == std::errc::read_only_file_system)
    return 19;  // ERROR_WRITE_PROTECT
  if (error == std::errc::no_such_file_or_directory)
    return 3;  // ERROR_PATH_NOT_FOUND
  return 29;   // ERROR_WRITE_FAULT
}

// Eight characters from the 36 letters and digits, drawn from a fresh std::random_device on each
// call; used for scratch-folder and rollback-backup names.
std::string RandomSuffix() {
  static const char kChars[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::random_device random;
  std::string suffix;
  for (int i = 0; i < 8; ++i)
    suffix.push_back(kChars[random() % 36]);
  return suffix;
}

// The root's printed name, put before the key path in the registry lines of the log.
std::string RootName(RegistryRoot root) {
  return RegistryRootName(root);
}

// Computes the MD5 of files while a cabinet is being unpacked into them. The unpacking thread
// names each file as its turn comes; the worker reads it behind the writer (from the page cache,
// on the other core) up to its declared size, so checking MsiFileHash adds hardly any time to the
// unpacking. A file that stops short of its size once the unpacking has ended gets no digest.
// Add and Finish are called by one thread, Digest only after Finish.
class FollowingHasher {
 public:
  FollowingHasher() : worker_([this] { Work(); }) {}
  // The destructor calls Finish, so the worker is joined even when UnpackCabinet returns before
  // its own Finish call.
  ~FollowingHasher() { Finish(); }

  // Jobs are hashed one at a time in the order they were added.
  void Add(size_t index, std::string path, uint64_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back({index, std::move(path), size});
    wake_.notify_one();
  }

  // Says that the unpacking has ended (whether or not it succeeded) and waits for the worker.
  void Finish() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Set under the lock so that the worker's wait predicate and Ended() both see it.
      ended_ = true;
      wake_.notify_one();
    }
    // The joinable check makes a second Finish, such as the destructor's after an explicit call,
    // do nothing.
    if (worker_.joinable())
      worker_.join();
  }

  // The digest of the file added as `index`, or nothing when it could not be read whole.
  std::optional<std::array<uint8_t, 16>> Digest(size_t index) const {
    // An index that was never passed to Add, such as a file without MsiFileHash, also gives
    // nothing.
    const auto found = digests_.find(index);
    return found == digests_.end() ? std::nullopt : found->second;
  }

 private:
  struct Job {
    size_t index = 0;
    std::string path;
    uint64_t size = 0;
  };

  void Work() {
    // One 1 MiB buffer is reused for every job this worker reads.
    std::vector<char> buffer(1 << 20);
    for (;;) {
      Job job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return !jobs_.empty() || ended_; });
        // The worker leaves only when the queue is empty, so every job added before Finish is
        // still hashed.
        if (jobs_.empty())
          return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      // Hashed outside the lock, so Add is not held up while a large file is read.
      std::optional<std::array<uint8_t, 16>> digest = Hash(job, &buffer);
      std::lock_guard<std::mutex> lock(mutex_);
      digests_[job.index] = digest;
    }
  }

  bool Ended() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ended_;
  }

  // Reads the file as it grows, until the declared size is reached. A file of size 0 never enters
  // the loop and is never opened, and gets the digest of empty input.
  std::optional<std::array<uint8_t, 16>> Hash(const Job& job, std::vector<char>* buffer) {
    std::unique_ptr<Md5Hasher> hasher = CreateMd5Hasher();
    if (hasher == nullptr)
      return std::nullopt;
    std::FILE* in = nullptr;
    uint64_t hashed = 0;
    bool whole = true;
    while (hashed < job.size) {
      // Looked at before reading: when the unpacking had already ended, a read that brings
      // nothing means the file is short (or missing), not that the writer is behind.
      const bool ended = Ended();
      size_t got = 0;
      // The writer may not have created the file yet, so opening is retried on each pass until it
      // succeeds.
      if (in == nullptr)
        in = std::fopen(job.path.c_str(), "rb");
      if (in != nullptr) {
        const size_t want =
            static_cast<size_t>(std::min<uint64_t>(buffer->size(), job.size - hashed));
        got = std::fread(buffer->data(), 1, want, in);
        hasher->Update(buffer->data(), got);
        hashed += got;
        // A short read sets EOF on the stream; clearing it lets the next fread see bytes written
        // since then.
        if (got < want)
          std::clearerr(in);
      }
      // No progress: if the unpacking had already ended before this read, the file is short.
      // Otherwise the writer is behind, and the read is retried after 1 ms.
      if (got == 0) {
        if (ended) {
          whole = false;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    if (in != nullptr)
      std::fclose(in);
    std::array<uint8_t, 16> digest{};
    // A hasher that fails to finish also gives no digest.
    if (!whole || !hasher->Finish(&digest))
      return std::nullopt;
    return digest;
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool ended_ = false;
  std::map<size_t, std::optional<std::array<uint8_t, 16>>> digests_;
  std::thread worker_;  // last: it starts once the members it uses exist
};

// What the installation changed, so a failure can undo it in reverse order.
class Journal {
 public:
  // Does not own the registry store.
  explicit Journal(RegistryStore* registry) : registry_(registry) {}

  void FolderCreated(const std::string& folder) { folders_.push_back(folder); }
  void FileWritten(const std::string& destination, const std::string& backup) {
    files_.push_back({destination, backup});
  }

  // Writes one registry value (or only its key), remembering what stood there before.
  Status Write(const PlannedRegistryValue& value) {
    RegistryChange change;
    change.root = value.root;
    change.key = value.key;
    // The first missing part of the key path is what a rollback deletes.
    std::string prefix;
    // For key "A\\B\\C", where only "A" exists, created_key becomes "A\\B", the highest key this
    // write brings into being. If every part exists, it stays empty.
    for (const std::string& part : Split(value.key, '\\')) {
      prefix = prefix.empty() ? part : prefix + "\\" + part;
      if (!registry_->KeyExists(value.root, prefix)) {
        change.created_key = prefix;
        break;
      }
    }
    // A key that cannot be created fails before anything is recorded.
    if (Status created = registry_->CreateKey(value.root, value.key); !created.ok())
      return created;
    if (value.kind != PlannedRegistryValue::Kind::kKeyOnly) {
      change.name = value.name;
      change.has_value = true;
      // An old value is looked for only under a key that already existed; under a new key,
      // rollback deletes the key itself.
      if (change.created_key.empty() && registry_->ValueExists(value.root, value.key, value.name)) {
        change.had_old = true;
        // Read as a string first, then as a DWORD. If neither read works, had_old stays true with
        // an empty old_text, so rollback writes an empty string.
        if (StatusOr<std::string> text = registry_->GetString(value.root, value.key, value.name);
            text.ok()) {
          change.old_text = *text;
        } else if (StatusOr<uint32_t> number =
                       registry_->GetDword(value.root, value.key, value.name);
                   number.ok()) {
          change.old_is_dword = true;
          change.old_dword = *number;
        }
      }
    }
    // Recorded before the value is set, so a failing set is still undone by a rollback.
    registry_changes_.push_back(change);
    if (value.kind == PlannedRegistryValue::Kind::kString)
      return registry_->SetString(value.root, value.key, value.name, value.text);
    if (value.kind == PlannedRegistryValue::Kind::kDword)
      return registry_->SetDword(value.root, value.key, value.name, value.dword);
    return Status::Ok();
  }

  // Undoes everything, newest first. Failures are logged and the rest still goes back.
  void Rollback(CMsiLog* log) {
    for (auto change = registry_changes_.rbegin(); change != registry_changes_.rend(); ++change) {
      Status status;
      // A created key is deleted whole and its value fields are ignored. A key-only change to an
      // existing key needs nothing undone.
      if (!change->created_key.empty()) {
        if (registry_->KeyExists(change->root, change->created_key))
          status = registry_->DeleteKey(change->root, change->created_key);
      } else if (change->has_value) {
        if (!change->had_old) {
          if (registry_->ValueExists(change->root, change->key, change->name))
            status = registry_->DeleteValue(change->root, change->key, change->name);
        } else if (change->old_is_dword) {
          status = registry_->SetDword(change->root, change->key, change->name, change->old_dword);
        } else {
          status = registry_->SetString(change->root, change->key, change->name, change->old_text);
        }
      }
      if (!status.ok())
        log->Server("Rollback: " + status.message());
    }
    // Each written file is removed, and the file it replaced is renamed back from its backup.
    for (auto file = files_.rbegin(); file != files_.rend(); ++file) {
      std::error_code error;
      fs::remove(file->destination, error);
      if (!file->backup.empty())
        fs::rename(file->backup, file->destination, error);
      if (error)
        log->Server("Rollback: cannot restore " + file->destination + ": " + error.message());
      else
        log->Server("Rollback: removed " + file->destination +
                    (file->backup.empty() ? "" : " and restored the earlier file"));
    }
    // Newest first, so a folder is tried before the parent that was created before it.
    for (auto folder = folders_.rbegin(); folder != folders_.rend(); ++folder) {
      std::error_code error;
      fs::remove(*folder, error);  // only when empty: never what others put there
    }
  }

  // After success: the earlier files kept for a rollback go.
  void DropBackups() {
    // Called only after success; the installed files stay and only the moved-aside originals are
    // deleted.
    for (const FileChange& file : files_) {
      std::error_code error;
      if (!file.backup.empty())
        fs::remove(file.backup, error);
    }
  }

 private:
  struct FileChange {
    std::string destination;
    // Listed in the order the files were placed, which is the reverse of the rollback order.
    std::string backup;  // where the file that stood there waits; empty when there was none
  };
  struct RegistryChange {
    RegistryRoot root = RegistryRoot::kCurrentUser;
    std::string key;
    // Non-empty when the write created this key (or a parent of it); rollback then deletes it and
    // skips the value fields.
    std::string created_key;
    std::string name;
    // False for a key-only write.
    bool has_value = false;
    bool had_old = false;
    bool old_is_dword = false;
    std::string old_text;
    uint32_t old_dword = 0;
  };

  RegistryStore* registry_;
  std::vector<std::string> folders_;
  std::vector<FileChange> files_;
  std::vector<RegistryChange> registry_changes_;
};

// One installation, from the plan to the registered product.
class Installation {
 public:
  // Keeps references to the services, cancel flag, log and plan, so all of them must outlive it.
  // InstallProduct uses it only as a temporary within one statement.
  Installation(const PackageInstallerServices& services,
               const std::atomic<bool>& cancel,
               CMsiLog* log,
               InstallerPackage* package,
               const MsiInstallPlan& plan,
               const std::string& package_path)
      : services_(services),
        cancel_(cancel),
        log_(*log),
        package_(package),
        plan_(plan),
        package_path_(package_path),
        journal_(services.registry) {}

  // Removes the scratch folder together with any unpacked files that were never moved into place.
  ~Installation() {
    if (!stage_.empty()) {
      std::error_code error;
      fs::remove_all(stage_, error);
    }
  }

  uint32_t Run() {
    // Starts as failure, so a thrown exception still leads to the rollback below.
    uint32_t result = kMsiInstallFailure;
    try {
      result = Execute();
    } catch (const std::exception& error) {
      // Whatever failed, what was written so far must still go.
      log_.Server(std::string("The installation failed unexpectedly: ") + error.what());
    }
    // Every other result, cancellation included, undoes what the journal recorded.
    if (result == kMsiSuccess) {
      journal_.DropBackups();
    } else {
      log_.Server("Rolling back the installation.");
      journal_.Rollback(&log_);
    }
    return result;
  }

 private:
  // Every cabinet is unpacked and checked before any target file is touched, so a corrupt cabinet
  // fails while the target folders are still untouched. Cancellation is checked before each
  // cabinet, before each file and before registration, but not between registry values.
  uint32_t Execute() {
    if (uint32_t result = MakeStage(); result != kMsiSuccess)
      return result;
    log_.Raw("Action start " + CMsiLog::ClockTime() + ": InstallFiles.");
    for (size_t c = 0; c < plan_.cabinets.size(); ++c) {
      if (cancel_.load())
        return Cancelled();
      if (uint32_t result = UnpackCabinet(c); result != kMsiSuccess)
        return result;
    }
    for (const std::string& folder : plan_.folders) {
      if (uint32_t result = CreateFolders(folder); result != kMsiSuccess)
        return result;
    }
    for (size_t i = 0; i < plan_.files.size(); ++i) {
      if (cancel_.load())
        return Cancelled();
      if (uint32_t result = PlaceFile(i); result != kMsiSuccess)
        return result;
    }
    log_.Raw("Action ended " + CMsiLog::ClockTime() + ": InstallFiles. Return value 1.");
    log_.Raw("Action start " + CMsiLog::ClockTime() + ": WriteRegistryValues.");
    for (const PlannedRegistryValue& value : plan_.registry) {
      if (uint32_t result = WriteRegistry(value); result != kMsiSuccess)
        return result;
    }
    log_.Raw("Action ended " + CMsiLog::ClockTime() + ": WriteRegistryValues. Return value 1.");
    if (cancel_.load())
      return Cancelled();
    return RegisterProduct();
  }

  // Gives the user-exit result, which InstallProduct reports as "Return value 2".
  uint32_t Cancelled() {
    log_.Server("The installation was cancelled.");
    return kMsiInstallUserExit;
  }

  // The scratch folder for unpacking. It is made beside the first target folder when that lies
  // in one of the user's folders (in its nearest existing parent), so that moving the files into
  // place is a rename on the same file system rather than a second copy of every byte; else in the
  // temp folder. It is removed at the end in every case.
  uint32_t MakeStage() {
    // The candidate near the target, if any, comes before the temp folder, and each is tried in
    // turn.
    std::vector<std::pair<std::string, std::string>> candidates;  // parent, name prefix
    if (!plan_.folders.empty()) {
      std::error_code error;
      fs::path parent = plan_.folders.front();
      // Walks up to the nearest existing folder, stopping at the root, whose parent_path is
      // itself. For /home/u/Apps/Velm/bin with only /home/u/Apps existing, near becomes
      // /home/u/Apps.
      while (!parent.empty() && !fs::is_directory(parent, error) && parent != parent.parent_path())
        parent = parent.parent_path();
      // Only inside the user's own folders: a target elsewhere (a folder given on the command
      // line) must not get a scratch folder in some parent it does not own.
      const std::string near = parent.lexically_normal().string();
      for (const auto& [property, root] : StandardFolderPaths(*services_.folders)) {
        // TempFolder is skipped because the temp folder is added as a candidate of its own below.
        if (property != "TempFolder" && (near == root || StartsWith(near, JoinPath(root, "")))) {
          candidates.emplace_back(near, ".velm-msi-stage-");
          break;
        }
      }
    }
    const std::string temp = services_.folders->TempPath();
    if (!temp.empty())
      candidates.emplace_back(temp, "VelmMsiStage-");
    for (const auto& [parent, prefix] : candidates) {
      for (int attempt = 0; attempt < 5; ++attempt) {
        // create_directory returns false for a name that exists, so a folder that is already there
        // is never taken. Each parent gets five random names.
        const std::string candidate = JoinPath(parent, prefix + RandomSuffix());
        std::error_code error;
        if (fs::create_directory(candidate, error)) {
          stage_ = candidate;
          return kMsiSuccess;
        }
      }
    }
    // arg2 is the temp folder, or "TempFolder" when there is none.
    log_.Note(kLogErrorDirectoryAccess, temp.empty() ? std::string("TempFolder") : temp);
    log_.Server("Cannot make a scratch folder to unpack the files in.");
    return kMsiInstallFailure;
  }

  uint32_t UnpackCabinet(size_t index) {
    const PlannedCabinet& cabinet = plan_.cabinets[index];
    // Maps the File table key of each planned file in this cabinet to its plan index; a cabinet
    // with no planned files is skipped without being looked for.
    std::map<std::string, size_t> wanted;
    for (size_t i = 0; i < plan_.files.size(); ++i) {
      if (plan_.files[i].cabinet == index)
        wanted[plan_.files[i].key] = i;
    }
    if (wanted.empty())
      return kMsiSuccess;
    if (cabinet.embedded) {
      if (Status found = package_->FindStream(cabinet.source); !found.ok()) {
        log_.Note(kLogErrorCabinetNotFound, cabinet.name);
        log_.Server("Source file not found (cabinet): " + cabinet.name + ": " + found.message());
        return kMsiInstallFailure;
      }
    } else if (std::error_code error; !fs::is_regular_file(cabinet.source, error)) {
      log_.Note(kLogErrorCabinetNotFound, cabinet.source);
      log_.Server("Source file not found (cabinet): " + cabinet.source);
      return kMsiInstallFailure;
    }
    log_.Server("Unpacking cabinet " + cabinet.name + " (" + std::to_string(wanted.size()) +
                " files).");
    std::string size_lie;
    FollowingHasher hasher;
    // Called for each cabinet entry. It returns the name under the stage to write the entry to, or
    // nothing to skip it. Entries not wanted, or wanted but already staged, are skipped. A size
    // that differs from the File table is recorded and fails the cabinet after extraction.
    const CabinetEntryNamer name_for =
        [&](const CabinetEntry& entry) -> std::optional<std::string> {
      const auto found = wanted.find(entry.name);
      if (found == wanted.end() || staged_.count(found->second) != 0)
        return std::nullopt;
      const PlannedFile& file = plan_.files[found->second];
      if (entry.size != file.size) {
        size_lie = entry.name + " is " + std::to_string(entry.size) +
                   " bytes in the cabinet, but " + std::to_string(file.size) + " in the File table";
        return std::nullopt;
      }
      // Names the staged file after the plan index ("file-3"), so two files with the same name for
      // different folders cannot collide.
      const std::string leaf = "file-" + std::to_string(found->second);
      staged_[found->second] = JoinPath(stage_, leaf);
      // Queued while the entry is being written, so hashing runs alongside the unpacking.
      if (file.hash.has_value())
        hasher.Add(found->second, staged_[found->second], file.size);
      return leaf;
    };
    // An embedded cabinet is unpacked straight out of the package, never copied out first.
    const Status status = cabinet.embedded
                              ? package_->ExtractEmbeddedCabinet(cabinet.source, stage_, name_for)
                              : services_.reader->ExtractCabinet(cabinet.source, stage_, name_for);
    // Waits for the worker before anything is checked, and before the early return on error, so no
    // thread is still reading the stage.
    hasher.Finish();
    if (!size_lie.empty() || !status.ok()) {
      // arg3 is "1" for a size mismatch and "0" for a failure reported by the extraction.
      log_.Note(kLogErrorCabinetCorrupt, cabinet.name, size_lie.empty() ? "0" : "1");
      log_.Server("The cabinet " + cabinet.name +
                  " is corrupt: " + (size_lie.empty() ? status.message() : size_lie));
      return kMsiInstallFailure;
    }
    for (const auto& [key, file_index] : wanted) {
      // A wanted file that no entry supplied fails here, before its hash is checked.
      if (staged_.count(file_index) == 0) {
        log_.Note(kLogErrorFileNotInCabinet, key, cabinet.name);
        log_.Server("The file " + key + " cannot be found in the cabinet " + cabinet.name);
        return kMsiInstallFailure;
      }
      if (uint32_t result = CheckHash(plan_.files[file_index], hasher.Digest(file_index), cabinet);
          result != kMsiSuccess)
        return result;
    }
    return kMsiSuccess;
  }

  uint32_t CheckHash(const PlannedFile& file,
                     const std::optional<std::array<uint8_t, 16>>& computed,
                     const PlannedCabinet& cabinet) {
    if (!file.hash.has_value())
      return kMsiSuccess;
    const bool read = computed.has_value();
    const std::array<uint8_t, 16> digest = computed.value_or(std::array<uint8_t, 16>{});
    std::array<uint32_t, 4> parts{};
    for (int p = 0; p < 4; ++p) {
      // Builds each 32-bit part with its first byte lowest: digest bytes 01 02 03 04 give
      // 0x04030201, the form of the File table's hash parts.
      parts[p] = static_cast<uint32_t>(digest[p * 4]) |
                 static_cast<uint32_t>(digest[p * 4 + 1]) << 8 |
                 static_cast<uint32_t>(digest[p * 4 + 2]) << 16 |
                 static_cast<uint32_t>(digest[p * 4 + 3]) << 24;
    }
    if (read && parts == *file.hash)
      return kMsiSuccess;
    // A mismatch and a file that could not be read both give the same note, with the file key as
    // arg3.
    log_.Note(kLogErrorCabinetCorrupt, cabinet.name, file.key);
    log_.Server("The file " + file.key + " from the cabinet " + cabinet.name +
                (read ? " does not match its MsiFileHash" : " cannot be read to check its hash"));
    return kMsiInstallFailure;
  }

  // Creates the folder and its missing parents, each one noted for a rollback.
  uint32_t CreateFolders(const std::string& folder) {
    std::vector<fs::path> missing;
    std::error_code error;
    // Collects the missing folders from the deepest up, stopping at the first one that exists or
    // at the root.
    for (fs::path path = folder; !path.empty() && !fs::exists(path, error);
         path = path.parent_path()) {
      missing.push_back(path);
      if (path == path.parent_path())
        break;
    }
    // Created from the top down. For /a/b/c with only /a existing, /a/b is created and then
    // /a/b/c, and each is journaled.
    for (auto path = missing.rbegin(); path != missing.rend(); ++path) {
      if (!fs::create_directory(*path, error) || error) {
        // Access and read-only errors give the directory-access note; any other error gives the
        // write-file note with its mapped number.
        if (error == std::errc::permission_denied || error == std::errc::read_only_file_system) {
          log_.Note(kLogErrorDirectoryAccess, path->string());
        } else {
          log_.Note(kLogErrorWriteFile, std::to_string(WindowsErrorOf(error)), path->string());
        }
        log_.Server("Cannot create the folder " + path->string() + ": " + error.message());
        return kMsiInstallFailure;
      }
      journal_.FolderCreated(path->string());
    }
    return kMsiSuccess;
  }

  uint32_t PlaceFile(size_t index) {
    const PlannedFile& file = plan_.files[index];
    const std::string& staged = staged_[index];
    if (uint32_t result = CreateFolders(ParentFolder(file.destination)); result != kMsiSuccess)
      return result;
    std::error_code error;
    std::string backup;
    // symlink_status, so a link at the destination is moved aside itself rather than followed.
    const fs::file_status present = fs::symlink_status(file.destination, error);
    if (fs::exists(present)) {
      if (fs::is_directory(present)) {
        // A folder at the destination fails as is_a_directory, which WindowsErrorOf maps to 29.
        error = std::make_error_code(std::errc::is_a_directory);
      } else {
        // The file that stands there waits beside it until the installation has succeeded.
        backup = JoinPath(ParentFolder(file.destination),
                          "." + FileNameOf(file.destination) + ".velm-rollback-" + RandomSuffix());
        fs::rename(file.destination, backup, error);
      }
      // When the move aside fails, nothing is journaled and the destination is left as it was.
      if (error)
        return WriteFailed(file, error);
    }
    fs::rename(staged, file.destination, error);
    // The stage lies on another file system, such as the temp folder, so the file is copied
    // instead.
    if (error == std::errc::cross_device_link) {
      error.clear();
      fs::copy_file(staged, file.destination, fs::copy_options::overwrite_existing, error);
    }
    if (error) {
      // A copy cut short leaves part of a file: it goes with the rollback.
      journal_.FileWritten(file.destination, backup);
      return WriteFailed(file, error);
    }
    journal_.FileWritten(file.destination, backup);
    log_.Server("Installed " + file.destination + " (" + std::to_string(file.size) +
                " bytes, component " + file.component + ").");
    return kMsiSuccess;
  }

  uint32_t WriteFailed(const PlannedFile& file, const std::error_code& error) {
    log_.Note(kLogErrorWriteFile, std::to_string(WindowsErrorOf(error)), file.destination);
    log_.Server("Error writing to file: " + file.destination + ". " + error.message());
    return kMsiInstallFailure;
  }

  uint32_t WriteRegistry(const PlannedRegistryValue& value) {
    const Status status = journal_.Write(value);
    // The location as it appears in the log, e.g. the root's name, a backslash and the key path.
    const std::string where = RootName(value.root) + "\\" + value.key;
    if (!status.ok()) {
      // Every registry failure gets "5" as arg3, whatever the status said.
      log_.Note(kLogErrorRegistryWrite, where, "5");
      log_.Server("Could not write the registry key " + where + ": " + status.message());
      return kMsiInstallFailure;
    }
    log_.Server("Registry: " + where +
                (value.kind == PlannedRegistryValue::Kind::kKeyOnly
                     ? std::string()
                     : " value \"" + value.name + "\""));
    return kMsiSuccess;
  }

  uint32_t RegisterProduct() {
    constexpr uint32_t kNoNumber = 0xFFFFFFFF;
    // A per-machine plan registers under the local machine root, otherwise under the current user.
    const RegistryRoot root =
        plan_.per_machine ? RegistryRoot::kLocalMachine : RegistryRoot::kCurrentUser;
    const std::string key = std::string(kUninstallKey) + "\\" + plan_.product_code;
    const auto entry = [&](const char* name, const std::string& text, uint32_t number) {
      PlannedRegistryValue value;
      value.root = root;
      value.key = key;
      value.name = name;
      // A value is a DWORD only when the text is empty and the number is not kNoNumber. text()
      // always gives a string, even an empty one, and number() gives a DWORD unless it is passed
      // 0xFFFFFFFF.
      value.kind = text.empty() && number != kNoNumber ? PlannedRegistryValue::Kind::kDword
                                                       : PlannedRegistryValue::Kind::kString;
      value.text = text;
      value.dword = number;
      return value;
    };
    const auto text = [&](const char* name, const std::string& value) {
      return entry(name, value, kNoNumber);
    };
    const auto number = [&](const char* name, uint32_t value) { return entry(name, "", value); };
    uint32_t version = 0;
    const std::vector<std::string> parts = Split(plan_.product_version, '.');
    int major = 0, minor = 0, build = 0;
    if (!parts.empty())
      ParseInt32(parts[0], &major);
    if (parts.size() > 1)
      ParseInt32(parts[1], &minor);
    if (parts.size() > 2)
      ParseInt32(parts[2], &build);
    // "1.2.3" gives 0x01020003. Major and minor keep their low 8 bits and build its low 16;
    // missing parts stay 0.
    version = (static_cast<uint32_t>(major & 0xFF) << 24) |
              (static_cast<uint32_t>(minor & 0xFF) << 16) | static_cast<uint32_t>(build & 0xFFFF);
    int language = 0;
    ParseInt32(plan_.product_language, &language);
    log_.Raw("Action start " + CMsiLog::ClockTime() + ": RegisterProduct.");
    // WindowsInstaller, the value FindInstalledProduct looks for, is written last, after every
    // other value has been written.
    for (const PlannedRegistryValue& value :
         {text("DisplayName", plan_.product_name), text("DisplayVersion", plan_.product_version),
          text("Publisher", plan_.manufacturer), text("InstallLocation", plan_.install_location),
          text("InstallSource", ParentFolder(package_path_)),
          text("UpgradeCode", plan_.upgrade_code), text("InstallDate", InstallDate()),
          number("Version", version), number("VersionMajor", static_cast<uint32_t>(major)),
          number("VersionMinor", static_cast<uint32_t>(minor)),
          number("Language", static_cast<uint32_t>(language)), number("WindowsInstaller", 1)}) {
      if (uint32_t result = WriteRegistry(value); result != kMsiSuccess)
        return result;
    }
    log_.Raw("Action ended " + CMsiLog::ClockTime() + ": RegisterProduct. Return value 1.");
    return kMsiSuccess;
  }

  static std::string InstallDate() {
    const std::string date = CMsiLog::DateTime();  // MM/DD/YYYY
    // Turns the "MM/DD/YYYY" start of DateTime into "YYYYMMDD": year from offset 6, month from 0,
    // day from 3.
    return date.substr(6, 4) + date.substr(0, 2) + date.substr(3, 2);
  }

  const PackageInstallerServices& services_;
  const std::atomic<bool>& cancel_;
  CMsiLog& log_;
  InstallerPackage* package_;
  const MsiInstallPlan& plan_;
  std::string package_path_;
  Journal journal_;
  std::string stage_;
  // Filled while cabinets are unpacked and read by PlaceFile by the same index.
  std::map<size_t, std::string> staged_;  // file index -> unpacked copy in the stage
};

void WriteLogEnd(CMsiLog* log, const MsiInstallPlan* plan, uint32_t result) {
  const std::string name = plan != nullptr ? plan->product_name : std::string();
  if (plan != nullptr) {
    // Names listed in MsiHiddenProperties, separated by semicolons and trimmed, have their values
    // masked in the dump.
    std::set<std::string> hidden;
    if (const auto found = plan->properties.find("MsiHiddenProperties");
        found != plan->properties.end()) {
      for (const std::string& part : Split(found->second, ';'))
        hidden.insert(Trim(part));
    }
    // Dumped in the map's order, sorted by name. Without a plan, as after an early failure,
    // neither the dump nor the product lines are written.
    for (const auto& [property, value] : plan->properties)
      log->Property(property, hidden.count(property) != 0 ? "**********" : value);
  }
  // The reboot-required result counts as success here.
  const bool success = result == kMsiSuccess || result == kMsiSuccessRebootRequired;
  if (!name.empty()) {
    log->Server("Product: " + name + " -- " +
                (success ? "Installation completed successfully." : "Installation failed."));
    log->Server("Windows Installer installed the product. Product Name: " + name +
                ". Product Version: " + plan->product_version + ". Product Language: " +
                plan->product_language + ". Manufacturer: " + plan->manufacturer +
                ". Installation success or error status: " + std::to_string(result) + ".");
  }
  if (result == kMsiSuccessRebootRequired)
    log->Server("The package asks for a restart to complete the installation.");
  log->Server("MainEngineThread is returning " + std::to_string(result));
  log->Raw("=== Verbose logging stopped: " + CMsiLog::DateTime() + " ===");
}

}  // namespace

CPackageInstaller::CPackageInstaller(PackageInstallerServices services)
    : services_(services), ui_level_(kMsiUiLevelDefault) {}

uint32_t CPackageInstaller::SetInternalUI(uint32_t level, WindowHandle owner) {
  // The owner is stored even when the level is left unchanged; the level only shows up in the log
  // line InstallProduct writes.
  ui_owner_.store(owner);
  if (level == kMsiUiLevelNoChange)
    return ui_level_.load();
  return ui_level_.exchange(level);
}

std::string CPackageInstaller::last_log_path() const {
  // Locked because another thread may ask for the path while InstallProduct sets it.
  std::lock_guard<std::mutex> guard(mutex_);
  return last_log_path_;
}

uint32_t CPackageInstaller::InstallProduct(const std::string& package_path,
                                           const std::string& command_line) {
  // Cleared at the start, so a cancellation left from an earlier run does not stop this one.
  cancel_.store(false);
  // The log is made before any check, so every early failure below is logged too.
  CMsiLog log(services_.folders->TempPath());
  {
    std::lock_guard<std::mutex> guard(mutex_);
    last_log_path_ = log.path();
  }
  VLOG_INFO("Package installer: installing " << package_path << ", log "
                                             << (log.path().empty() ? "(none)" : log.path()));
  log.Raw("=== Verbose logging started: " + CMsiLog::DateTime() +
          "  Build type: SHIP UNICODE  Calling process: package installer ===");
  log.Server("Internal UI level: " + std::to_string(ui_level_.load()) +
             " (no interface of its own is shown).");
  log.Server("Package we're running from ==> " + package_path);
  log.Server("Command Line: " + command_line);
  const auto finish = [&](uint32_t result, const MsiInstallPlan* plan) {
    WriteLogEnd(&log, plan, result);
    if (result == kMsiSuccess || result == kMsiSuccessRebootRequired)
      VLOG_INFO("Package installer: " << package_path << " returned " << result);
    else
      VLOG_ERROR("Package installer: " << package_path << " returned " << result << ", see "
                                       << log.path());
    return result;
  };

  // The checks run in this order: command line, package file, named mutex, package open, plan. The
  // first to fail decides the result.
  StatusOr<std::vector<MsiProperty>> properties = ParseMsiCommandLine(command_line);
  if (!properties.ok()) {
    log.Server("Invalid command line: " + properties.status().message());
    return finish(kMsiInvalidCommandLine, nullptr);
  }
  std::error_code error;
  // The package must be a regular file that can also be opened for reading.
  if (!fs::is_regular_file(package_path, error) || !std::ifstream(package_path).good()) {
    log.Note(kLogErrorOpenDatabase, package_path, "-2147287038");
    log.Server("Cannot open the package " + package_path);
    return finish(kMsiInstallPackageOpenFailed, nullptr);
  }

  std::unique_ptr<NamedMutex> busy = services_.mutexes->Create(kMsiExecuteMutexName);
  // A zero wait: a held mutex fails at once. busy stays in scope until this function returns.
  if (!busy->Wait(std::chrono::milliseconds(0))) {
    log.Note(kLogErrorAnotherInstall);
    log.Server("Another installation is in progress. It must complete before this one starts.");
    return finish(kMsiInstallAlreadyRunning, nullptr);
  }

  StatusOr<std::unique_ptr<InstallerPackage>> package = services_.reader->Open(package_path);
  if (!package.ok()) {
    log.Note(kLogErrorOpenDatabase, package_path, "-2147286960");
    log.Server("This installation package could not be opened: " + package.status().message());
    return finish(kMsiInstallPackageInvalid, nullptr);
  }

  MsiPlanInput input;
  // The plan and the installation use the package through this pointer, so package stays alive
  // until return.
  input.package = package->get();
  input.package_folder = ParentFolder(package_path);
  input.command_line = *properties;
  input.standard_folders = StandardFolderPaths(*services_.folders);
  MsiPlanError plan_error;
  std::optional<MsiInstallPlan> plan = PlanMsiInstall(input, &plan_error);
  if (!plan.has_value()) {
    log.Note(plan_error.note, plan_error.arg2, plan_error.arg3);
    log.Server(plan_error.message);
    return finish(plan_error.result, nullptr);
  }
  log.Server("Product: " + plan->product_name + " " + plan->product_version + " " +
             plan->product_code + " by " + plan->manufacturer);
  std::string features;
  for (const std::string& feature : plan->features)
    features += (features.empty() ? "" : ",") + feature;
  log.Server("Features: " + (features.empty() ? std::string("(none)") : features));
  for (const std::string& remark : plan->remarks)
    log.Server(remark);
  log.Raw("Action start " + CMsiLog::ClockTime() + ": INSTALL.");
  uint32_t result =
      Installation(services_, cancel_, &log, package->get(), *plan, package_path).Run();
  // 1 for success, 2 for a cancellation, 3 for anything else.
  log.Raw("Action ended " + CMsiLog::ClockTime() + ": INSTALL. Return value " +
          (result == kMsiSuccess           ? "1"
           : result == kMsiInstallUserExit ? "2"
                                           : "3") +
          ".");
  // The reboot request is reported only when the installation succeeded.
  if (result == kMsiSuccess && plan->reboot_requested)
    result = kMsiSuccessRebootRequired;
  return finish(result, &*plan);
}

std::optional<InstalledProduct> FindInstalledProduct(RegistryStore& registry,
                                                     const std::string& product_code) {
  const std::string key = std::string(kUninstallKey) + "\\" + product_code;
  // The current user is checked first, so a per-user registration is found ahead of a per-machine
  // one with the same code.
  for (RegistryRoot root : {RegistryRoot::kCurrentUser, RegistryRoot::kLocalMachine}) {
    if (!registry.ValueExists(root, key, "WindowsInstaller"))
      continue;
    InstalledProduct product;
    product.product_code = product_code;
    product.per_machine = root == RegistryRoot::kLocalMachine;
    const auto text = [&](const char* name) {
      StatusOr<std::string> value = registry.GetString(root, key, name);
      // A missing or unreadable string gives an empty field.
      return value.ok() ? *value : std::string();
    };
    product.name = text("DisplayName");
    product.version = text("DisplayVersion");
    product.install_location = text("InstallLocation");
    return product;
  }
  return std::nullopt;
}

}  // namespace velm
