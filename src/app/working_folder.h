#ifndef VELM_APP_WORKING_FOLDER_H_
#define VELM_APP_WORKING_FOLDER_H_

#include <string>
#include <string_view>

#include "platform/known_folders.h"
#include "platform/status.h"

namespace velm {

// Where a run keeps what it downloads and what it must remember: the base folder (roaming
// application data + "Velm" + "VelmInstaller"), and in it one working folder per GM id with
// the data files under "Files". The base folder also holds the offer-answer markers and the
// copy of the program that the restart entry starts.
//
// Threading: main thread only. Workers get the paths they need copied into their requests.
class WorkingFolders {
 public:
  // `folders` must outlive the object.
  explicit WorkingFolders(const KnownFolders* folders);

  // The base folder, computed once and created with all missing parents on first use (a
  // creation failure is logged; the writes into it then fail and are logged in their turn).
  // An error with kNoAppDataFolderText when the system names no application data folder.
  StatusOr<std::string> BaseFolder();

  // The working folder of `gm_id`: the base folder joined with the GM id. The folder itself is
  // not created. A GM id from a configuration (a redirect, an include) becomes a folder name
  // here, so it must pass the command line's validation; the empty GM id and "." are refused
  // too, since they would name the base folder itself.
  StatusOr<std::string> WorkingFolder(std::string_view gm_id);

  // "Files" in the working folder of `gm_id`.
  StatusOr<std::string> FilesFolder(std::string_view gm_id);

 private:
  const KnownFolders* folders_;
  std::string base_folder_;  // empty until computed
  bool base_folder_created_ = false;
};

// Whether `gm_id` may name a working folder: IsValidGmId, not empty and not ".".
bool IsWorkingFolderGmId(std::string_view gm_id);

// Creates `folder` with all missing parents; succeeds when it exists already.
Status CreateFolders(const std::string& folder);

}  // namespace velm

#endif  // VELM_APP_WORKING_FOLDER_H_
