/*
 * Registers a per-user RunOnce value that starts a copy of the installer again for one GM id.
 * RegisterRestartEntry checks the GM id, deletes that GM id's earlier value, copies the running
 * program into the base folder unless it already runs from there, builds the quoted command line
 * and writes the value. Once the GM id passes its first check, it tracks one action for each
 * outcome. The copy is written to a randomly named file beside the target and renamed over it only
 * after it is complete and made runnable.
 */
#include "app/restart_entry.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>
#include <vector>

#include "app/app_constants.h"
#include "app/marker_constants.h"
#include "app/working_folder.h"
#include "log/log.h"
#include "platform/path.h"

namespace velm {
namespace {

namespace fs = std::filesystem;

enum class CopyResult { kCopied, kTargetFailed, kSourceFailed };

// A name beside the copy that no other process uses at the same time.
std::string TemporaryCopyPath(const std::string& target) {
  std::random_device random;
  char suffix[16];
  // Eight hex digits of one random_device draw, e.g. 0x1a2b3c4d gives ".1a2b3c4d.tmp", 13
  // characters that fit the 16-byte buffer with its terminator.
  std::snprintf(suffix, sizeof(suffix), ".%08x.tmp", static_cast<unsigned>(random()));
  return target + suffix;
}

CopyResult CopyProgram(const std::string& source_path, const std::string& target_path) {
  const std::string temporary = TemporaryCopyPath(target_path);
  // Each failure logs, removes the temporary with errors ignored because it may not exist, and
  // returns the given result.
  auto fail = [&temporary](CopyResult result, const std::string& why) {
    VLOG_ERROR("Copying the installer for the restart failed: " << why);
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return result;
  };
  std::ofstream target(temporary, std::ios::binary | std::ios::trunc);
  if (!target)
    return fail(CopyResult::kTargetFailed, "cannot create " + temporary);
  std::ifstream source(source_path, std::ios::binary);
  if (!source) {
    // Closed before fail removes the temporary, so no handle stays open on the file being deleted.
    target.close();
    return fail(CopyResult::kSourceFailed, "cannot open " + source_path);
  }
  std::vector<char> block(kRestartCopyBlockBytes);
  // The last read usually stops short and sets eof and fail, but gcount still holds its bytes. A
  // file of 2.5 blocks takes three reads, and the half block is written before the loop ends.
  while (source) {
    source.read(block.data(), static_cast<std::streamsize>(block.size()));
    // Only bad() is a read error; eof and fail are the normal end of the file.
    if (source.bad()) {
      target.close();
      return fail(CopyResult::kSourceFailed, "cannot read " + source_path);
    }
    if (!target.write(block.data(), source.gcount())) {
      target.close();
      return fail(CopyResult::kTargetFailed, "cannot write " + temporary);
    }
  }
  target.close();
  if (!target)
    return fail(CopyResult::kTargetFailed, "cannot write " + temporary);
  std::error_code ec;
  // The copy is started as a program: everyone may read and run it, only the user change it.
  fs::permissions(temporary,
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec,
                  ec);
  if (ec)
    return fail(CopyResult::kTargetFailed, "cannot make " + temporary + " runnable");
  // Replaces an existing copy in one step, so the target is either the old file or the complete
  // new one.
  fs::rename(temporary, target_path, ec);
  if (ec) {
    return fail(CopyResult::kTargetFailed,
                "cannot rename " + temporary + " to " + target_path + ": " + ec.message());
  }
  return CopyResult::kCopied;
}

bool IsSameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  // Equal strings match without touching the disk. Otherwise equivalent reports false on any
  // error, such as a copy that does not exist yet, so a missing copy means a copy is needed.
  return a == b || fs::equivalent(a, b, ec);
}

}  // namespace

std::string RestartEntryName(std::string_view gm_id) {
  return std::string(kRestartEntryPrefix) + std::string(gm_id);
}

std::string RestartCopyPath(const std::string& base_folder) {
  return JoinPath(base_folder, std::string(kRestartCopyBaseName) + kExecutableSuffix);
}

std::optional<std::string> RestartCommandLine(const std::string& base_folder,
                                              std::string_view gm_id) {
  if (gm_id.find('"') != std::string_view::npos)
    return std::nullopt;
  const std::string id(gm_id);
  // Only a blank or tab makes the id quoted: "Offer1" stays bare while "Offer 2" is wrapped in
  // double quotes.
  const bool quote_id = id.find_first_of(" \t") != std::string::npos;
  return "\"" + RestartCopyPath(base_folder) + "\"" + kRestartArguments +
         (quote_id ? "\"" + id + "\"" : id);
}

bool RegisterRestartEntry(RegistryStore* registry,
                          ActionTrackerInterface* tracker,
                          const RestartEntryRequest& request) {
  auto track = [&](const char* action) {
    if (tracker != nullptr)
      tracker->TrackAction(request.gm_id, action, request.downloaded_version);
  };
  // Ids refused here return before anything is tracked.
  if (!IsWorkingFolderGmId(request.gm_id)) {
    VLOG_ERROR("No restart entry for the GM id \"" << request.gm_id << "\"");
    return false;
  }
  const std::string name = RestartEntryName(request.gm_id);
  if (registry->ValueExists(RegistryRoot::kCurrentUser, kRunOnceKey, name)) {
    // A failed delete is only logged, and the registration goes on.
    Status deleted = registry->DeleteValue(RegistryRoot::kCurrentUser, kRunOnceKey, name);
    if (!deleted.ok())
      VLOG_ERROR("Cannot delete the old restart entry: " << deleted.message());
  }

  const std::string copy_path = RestartCopyPath(request.base_folder);
  const bool copy_needed = !IsSameFile(request.module_path, copy_path);
  if (copy_needed) {
    switch (CopyProgram(request.module_path, copy_path)) {
      case CopyResult::kCopied:
        break;
      case CopyResult::kTargetFailed:
        track(kActionRestartCopyTargetFailed);
        return false;
      case CopyResult::kSourceFailed:
        track(kActionRestartCopySourceFailed);
        return false;
    }
  }

  std::optional<std::string> command = RestartCommandLine(request.base_folder, request.gm_id);
  // A GM id with a double quote gets an error status here instead, so it takes the same logging
  // and tracked failure as a store that refuses the write.
  Status written = command ? registry->CreateKey(RegistryRoot::kCurrentUser, kRunOnceKey)
                           : Status::Error("the GM id holds a double quote");
  if (written.ok()) {
    written = registry->SetString(RegistryRoot::kCurrentUser, kRunOnceKey, name, *command);
  }
  if (!written.ok()) {
    VLOG_ERROR("Cannot write the restart entry " << name << ": " << written.message());
    track(copy_needed ? kActionRestartValueFailedAfterCopy : kActionRestartValueFailedNoCopy);
    return false;
  }
  VLOG_INFO("Restart entry written: " << name << "=" << *command);
  track(kActionRestartPlanned);
  return true;
}

}  // namespace velm
