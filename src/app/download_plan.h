#ifndef VELM_APP_DOWNLOAD_PLAN_H_
#define VELM_APP_DOWNLOAD_PLAN_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/resume_markers.h"
#include "config/file_entry.h"
#include "platform/status.h"

// The data-file steps of a run as plain data: for each step, whether it is skipped (and why),
// what is tracked, from which address the file comes and under which local name it is kept.
// Computed without the network or the disk, so the rules are tested on their own; the download
// orchestration acts on the result.
namespace velm {

// What the user answered on the page (or the unattended settings answered for them).
struct PageAnswer {
  PageSelections selections;
  // The page showed the offer and the user accepted it.
  bool offer_accepted = false;
  // A folder of the user's choice for the downloads; empty: the working folder keeps them.
  std::string download_folder;
  // The installation's target folder.
  std::string target_folder;
  bool eula_accepted = false;
  bool consent = false;
  // The local fallback page answered; it has no consent box, so `consent` says nothing.
  bool local_page = false;
};

// What the plan needs besides the run list.
struct PlanInputs {
  int run_mode = 0;
  PageAnswer page;
  std::string current_gm_id;
  std::string server_prefix;
  // The maker's download page for an id, and the partner page for a `specialUrl` (empty when
  // it names no partner).
  std::function<std::string(const std::string&)> download_page;
  std::function<std::string(const std::string&)> partner_page;
  // The working folder of a GM id.
  std::function<std::string(const std::string&)> working_folder;
};

struct StepPlan {
  bool skip = false;
  std::string why;    // a skip's reason for the log
  std::string track;  // the action tracked on this step, empty: none
  bool digest = false;
  std::string url;
  std::string local_path;
};

// The digest name of a file: the text after its last "." replaced by "md5", or ".md5" appended.
std::string DigestFileName(const std::string& name);
// The GM id a file's folders and server path belong to.
std::string FileGmId(const FileEntry& file, const std::string& current_gm_id);
// Where a data file is kept: "Files/" + name in its working folder, or name + ".partial" in
// the download folder chosen on the page.
std::string DataFileLocalPath(const FileEntry& file, const PlanInputs& in);
// Its digest file, always under "Files/" of its working folder.
std::string DigestFileLocalPath(const FileEntry& file, const PlanInputs& in);
// Whether a file takes part in the run by the page's choices (run mode 2 only; in the others
// everything does).
bool FileSelected(const FileEntry& file, const PlanInputs& in);

// Whether a download folder chosen on the page may be used, by its name alone: it must be an
// absolute path without "." or ".." parts, and neither the root nor inside the system's own
// folders (/bin, /boot, /dev, /etc, /lib, /lib32, /lib64, /proc, /run, /sbin, /sys, /usr, /var
// apart from /var/tmp). The error names the reason. Whether it is a folder the user may write
// is checked on the disk by the caller.
Status CheckDownloadFolderName(const std::string& folder);

// The decision for data step `step` (2·i: file i, 2·i+1: its digest file).
StepPlan PlanDownloadStep(const std::vector<FileEntry>& files, int step, const PlanInputs& in);

// Whether the completed file of a data step is kept locked until the installation: files that
// are executed and ".cab"/".mst" files (the installer reads them again later), and digest files.
bool LockedAfterDownload(const FileEntry& file);

}  // namespace velm

#endif  // VELM_APP_DOWNLOAD_PLAN_H_
