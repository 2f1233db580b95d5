#include "app/space_check.h"

#include <filesystem>
#include <map>
#include <system_error>

#include "app/cancel_prompts.h"
#include "app/resume_markers.h"
#include "app/run_context.h"
#include "app/run_flow.h"
#include "app/space_plan.h"
#include "app/stub_installer_app.h"
#include "log/log.h"
#include "platform/path.h"
#include "platform/window_messages.h"

namespace velm {
namespace {

class SpaceCheckNotBuilt : public SpaceCheck {
 public:
  explicit SpaceCheckNotBuilt(RunContext& run) : run_(run) {}
  intptr_t CheckOutOfSpace() override {
    run_.StepNotAvailable("The disk space check");
    return 1;  // never claim that the space is there
  }
  int FreeSpaceAvailable(const std::string&) override {
    run_.StepNotAvailable("The disk space check");
    return 0;
  }

 private:
  RunContext& run_;
};

// Where the needs land on this system. The temp need goes to the platform's temp folder and
// the program-files need to the folder that the package installer maps ProgramFilesFolder to
// (StandardFolderPaths in install/msi_install_plan.cc; the two change together).
// There is no Windows folder here: what a set-up would put there goes with the programs, so
// that need joins the program-files file system. The transfer writes straight into its target
// file in "Files" (no separate cache receives the data first), so the cache is the download
// folder itself and the peak need of the download applies to that file system.
class SpaceCheckImpl : public SpaceCheck {
 public:
  SpaceCheckImpl(RunContext& run, std::shared_ptr<RunFlow> flow)
      : run_(run), flow_(std::move(flow)) {}

  intptr_t CheckOutOfSpace() override {
    // The page's choices are in the run's selection flags already (the page hands them over
    // with its commands); the target folder is checked when the user confirms.
    return Check(std::string(), false) == 1 ? 0 : 1;
  }

  int FreeSpaceAvailable(const std::string& target_folder) override {
    return Check(target_folder, target_folder.empty());
  }

 private:
  // `cancel_on_shortage`: a shortage ends the run (the automatic check) instead of only
  // informing the user (the page's checks).
  int Check(const std::string& target_folder, bool cancel_on_shortage) {
    auto working = flow_->WorkingFolder();
    auto files_folder = flow_->folders.FilesFolder(run_.run_values().gm_id);
    if (!working.ok() || !files_folder.ok()) {
      VLOG_ERROR("Disk space check without a working folder: "
                 << (working.ok() ? files_folder.status().message() : working.status().message()));
      return 0;
    }
    if (MarkerExists(working.value(), Marker::kDownloadComplete))
      return 1;

    const RunValues& values = run_.run_values();
    std::vector<SpaceFile> files;
    for (const FileEntry& entry : flow_->configuration.files) {
      SpaceFile file{entry.name,
                     IsSelectedForRun(entry, run_.run_mode(), values.component_flags),
                     entry.size,
                     entry.tempSize,
                     entry.targetFolderSize,
                     entry.programFilesSize,
                     entry.windowsFolderSize,
                     std::nullopt};
      std::error_code ec;
      const std::string local = JoinPath(files_folder.value(), entry.name);
      if (std::filesystem::is_regular_file(local, ec))
        file.local_length = static_cast<int64_t>(std::filesystem::file_size(local, ec));
      if (ec)
        file.local_length.reset();
      files.push_back(std::move(file));
    }

    const KnownFolders& folders = *flow_->services.platform.folders;
    SpaceVolumes volumes;
    volumes.temp = VolumeOf(folders.TempPath());
    if (std::optional<std::string> roaming = folders.Get(KnownFolder::kRoamingAppData)) {
      // Where the package installer puts ProgramFilesFolder (install/msi_install_plan.cc,
      // StandardFolderPaths); the two change together.
      volumes.program_files = VolumeOf(JoinPath(*roaming, "Programs"));
      volumes.windows = volumes.program_files;
    }
    if (!target_folder.empty())
      volumes.target = VolumeOf(target_folder);
    volumes.download = VolumeOf(files_folder.value());
    volumes.cache = volumes.download;

    const SpacePlan plan = PlanSpace(files, volumes);
    CleanupList& cleanup = run_.run_values().cleanup;
    for (size_t index : plan.present)
      cleanup.AddFile(JoinPath(files_folder.value(), files[index].name));

    std::map<uint64_t, uint64_t> free_bytes;
    for (const DriveNeed& drive : plan.drives) {
      auto available =
          flow_->services.platform.system->FreeBytesAvailable(drive.volume.mount_point);
      if (available.ok()) {
        free_bytes[drive.volume.device] = available.value();
      } else {
        VLOG_ERROR(available.status().message() << "; counted as no free space");
      }
    }
    const std::optional<DriveShortage> shortage = FindShortage(plan.drives, free_bytes);
    for (const DriveNeed& drive : plan.drives) {
      if (shortage && drive.volume == shortage->volume)
        break;
      run_.TrackAction("DriveSpacePassed");
    }
    if (!shortage)
      return 1;
    run_.TrackAction("DriveSpaceMissing");
    if (cancel_on_shortage) {
      // The automatic check ends the run: the report takes the worker's road, so that it
      // waits behind an open prompt like any other.
      VLOG_ERROR("Not enough space in " << shortage->volume.mount_point << ": "
                                        << shortage->missing_mb << " MB missing");
      run_.target()->Post(WM_DL_NO_SPACE, 0, shortage->missing_mb);
    } else {
      InformNotEnoughSpace(
          run_, NotEnoughSpaceText(run_, shortage->volume.mount_point, shortage->missing_mb,
                                   flow_->configuration.totalDownloadSize));
    }
    return 0;
  }

  std::optional<Volume> VolumeOf(const std::string& folder) {
    auto volume = flow_->services.platform.system->VolumeOf(folder);
    if (!volume.ok()) {
      VLOG_ERROR("Disk space check: " << volume.status().message());
      return std::nullopt;
    }
    return volume.value();
  }

  RunContext& run_;
  std::shared_ptr<RunFlow> flow_;
};

}  // namespace

std::unique_ptr<SpaceCheck> MakeSpaceCheck(RunContext& run, std::shared_ptr<RunFlow> flow) {
  if (!flow)
    return std::make_unique<SpaceCheckNotBuilt>(run);
  return std::make_unique<SpaceCheckImpl>(run, std::move(flow));
}

}  // namespace velm
