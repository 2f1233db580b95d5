/*
 * Computes and validates the folders a run writes to: the base folder under the roaming
 * application data folder, and per GM id a working folder and its Files folder. The base path is
 * computed once and cached, while its creation is retried on each call until it succeeds; working
 * and files folders are only joined, never created.
 */
#include "app/working_folder.h"

#include <filesystem>
#include <system_error>

#include "app/gm_id.h"
#include "app/marker_constants.h"
#include "log/log.h"
#include "platform/path.h"

namespace velm {

WorkingFolders::WorkingFolders(const KnownFolders* folders) : folders_(folders) {}

StatusOr<std::string> WorkingFolders::BaseFolder() {
  if (base_folder_.empty()) {
    std::optional<std::string> app_data = folders_->Get(KnownFolder::kRoamingAppData);
    if (!app_data || app_data->empty())
      return Status::Error(kNoAppDataFolderText);
    base_folder_ = JoinPath(*app_data, kBaseFolderVendor, kBaseFolderProduct);
  }
  // A failed creation is logged and the path is still returned, so the next call tries again.
  if (!base_folder_created_) {
    Status created = CreateFolders(base_folder_);
    if (created.ok()) {
      base_folder_created_ = true;
    } else {
      VLOG_ERROR("Cannot create the base folder: " << created.message());
    }
  }
  return base_folder_;
}

StatusOr<std::string> WorkingFolders::WorkingFolder(std::string_view gm_id) {
  // Checked before the base folder is touched, so an invalid id reports this error even when no
  // application data folder exists.
  if (!IsWorkingFolderGmId(gm_id)) {
    return Status::Error("The GM id \"" + std::string(gm_id) +
                         "\" cannot name a working folder (it must be 1 to 30 characters, not "
                         "\".\", without \"..\", \"\\\", \"/\" or control characters)");
  }
  StatusOr<std::string> base = BaseFolder();
  if (!base.ok())
    return base.status();
  return JoinPath(*base, gm_id);
}

StatusOr<std::string> WorkingFolders::FilesFolder(std::string_view gm_id) {
  StatusOr<std::string> working = WorkingFolder(gm_id);
  if (!working.ok())
    return working.status();
  return JoinPath(*working, kFilesFolder);
}

bool IsWorkingFolderGmId(std::string_view gm_id) {
  // The empty id and "." are refused on top of IsValidGmId, since both would resolve to the base
  // folder itself.
  return !gm_id.empty() && gm_id != "." && IsValidGmId(gm_id);
}

Status CreateFolders(const std::string& folder) {
  std::error_code ec;
  // create_directories reports no error when the folder already exists.
  std::filesystem::create_directories(folder, ec);
  if (ec)
    return Status::Error("Cannot create " + folder + ": " + ec.message());
  return Status::Ok();
}

}  // namespace velm
