/*
 * Unpacks the page files carried in the program into a folder and removes them again.
 * WriteLocalPageFiles walks kWritePlan in order. It turns each "/"-separated path into a system
 * path, creates folders, or writes the matching bytes from LocalPageFileList, and stops at the
 * first failure. DeleteLocalPageFiles removes only the listed files, keeps the folders, and
 * carries on past failures, collecting one message per file.
 */
#include "ui/local_page_files.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/path.h"

namespace velm {
namespace {

// Large files go out in pieces of this size, one after the other.
constexpr size_t kWritePiece = 64 * 1024;

// The order the page's files and folders are made in. Every file of LocalPageFileList appears
// exactly once; keep this in step with the file list in src/ui/CMakeLists.txt.
constexpr LocalPageStep kWritePlan[] = {
    {LocalPageStep::kCreateFolder, "includes"},
    {LocalPageStep::kWriteFile, "Eula_Velm_en-US.htm"},
    {LocalPageStep::kWriteFile, "index.html"},
    {LocalPageStep::kWriteFile, "stub_background.jpg"},
    {LocalPageStep::kCreateFolder, "includes/bootstrap"},
    {LocalPageStep::kCreateFolder, "includes/html5shiv"},
    {LocalPageStep::kCreateFolder, "includes/jquery"},
    {LocalPageStep::kCreateFolder, "includes/respond"},
    {LocalPageStep::kWriteFile, "includes/velm_stub.css"},
    {LocalPageStep::kWriteFile, "includes/sw-velm-iam.js"},
    {LocalPageStep::kCreateFolder, "includes/bootstrap/css"},
    {LocalPageStep::kCreateFolder, "includes/bootstrap/fonts"},
    {LocalPageStep::kCreateFolder, "includes/bootstrap/js"},
    {LocalPageStep::kCreateFolder, "includes/html5shiv/3.7.2"},
    {LocalPageStep::kWriteFile, "includes/jquery/jquery-1.11.3.min.js"},
    {LocalPageStep::kCreateFolder, "includes/respond/1.4.2"},
    {LocalPageStep::kWriteFile, "includes/bootstrap/css/bootstrap-theme.min.css"},
    {LocalPageStep::kWriteFile, "includes/bootstrap/css/bootstrap.min.css"},
    {LocalPageStep::kWriteFile, "includes/bootstrap/fonts/glyphicons-halflings-regular.eot"},
    {LocalPageStep::kWriteFile, "includes/bootstrap/fonts/glyphicons-halflings-regular.svg"},
    {LocalPageStep::kWriteFile, "includes/bootstrap/fonts/glyphicons-halflings-regular.ttf"},
    {LocalPageStep::kWriteFile, "includes/bootstrap/fonts/glyphicons-halflings-regular.woff"},
    {LocalPageStep::kWriteFile, "includes/bootstrap/fonts/glyphicons-halflings-regular.woff2"},
    {LocalPageStep::kWriteFile, "includes/bootstrap/js/bootstrap.min.js"},
    {LocalPageStep::kWriteFile, "includes/bootstrap/js/npm.js"},
    {LocalPageStep::kWriteFile, "includes/html5shiv/3.7.2/html5shiv.min.js"},
    {LocalPageStep::kWriteFile, "includes/respond/1.4.2/respond.min.js"},
};

// The folder joined with a "/"-separated page path, in the system's own separators.
std::string PagePath(const std::string& folder, const char* relative_path) {
  std::string path = folder;
  const char* part = relative_path;
  // For "includes/velm_stub.css", the first pass joins "includes" and skips the slash, the second
  // joins "velm_stub.css", and the loop then ends at the NUL.
  while (*part) {
    const char* slash = std::strchr(part, '/');
    size_t length = slash ? static_cast<size_t>(slash - part) : std::strlen(part);
    path = JoinPath(path, std::string_view(part, length));
    part += length;
    if (*part == '/')
      ++part;
  }
  return path;
}

const LocalPageFile* FindFile(const char* relative_path) {
  // A linear search by exact, case-sensitive comparison; nothing is returned when no embedded file
  // has that path.
  auto files = LocalPageFileList();
  auto it = std::find_if(files.begin(), files.end(), [&](const LocalPageFile& file) {
    return std::strcmp(file.relative_path, relative_path) == 0;
  });
  return it == files.end() ? nullptr : &*it;
}

Status CreateFolder(const std::string& path) {
  std::error_code ec;
  // create_directories also makes missing parents, such as the page folder itself for "includes".
  std::filesystem::create_directories(PathFromUtf8(path), ec);
  // An existing folder counts as created; anything else in its place does not.
  if (!ec && std::filesystem::is_directory(PathFromUtf8(path), ec))
    return Status::Ok();
  // Without an error code the path exists but is not a folder, hence the fixed reason.
  return Status::Error("Cannot create the folder " + path + ": " +
                       (ec ? ec.message() : std::string("a file of that name is in the way")));
}

Status WriteFile(const std::string& path, const LocalPageFile& file) {
  // The file is truncated, so an older, longer file on disk ends up with exactly the page's bytes.
  std::ofstream out(PathFromUtf8(path), std::ios::binary | std::ios::trunc);
  if (!out)
    return Status::Error("Cannot open " + path + " for writing");
  // Pieces stop as soon as the stream fails. For a 150 KiB file the pieces are 64, 64 and 22 KiB,
  // and an empty file is created with no write at all.
  for (size_t done = 0; done < file.size && out; done += kWritePiece) {
    size_t piece = std::min(kWritePiece, file.size - done);
    out.write(reinterpret_cast<const char*>(file.bytes + done),
              static_cast<std::streamsize>(piece));
  }
  // Closing flushes, so the check after it also catches failures of the final write.
  out.close();
  if (!out)
    return Status::Error("Cannot write " + path);
  return Status::Ok();
}

}  // namespace

std::span<const LocalPageStep> LocalPageWritePlan() {
  // The same static table that WriteLocalPageFiles walks.
  return kWritePlan;
}

Status WriteLocalPageFiles(const std::string& folder) {
  for (const LocalPageStep& step : kWritePlan) {
    std::string path = PagePath(folder, step.relative_path);
    Status done;
    if (step.kind == LocalPageStep::kCreateFolder) {
      done = CreateFolder(path);
    } else if (const LocalPageFile* file = FindFile(step.relative_path)) {
      done = WriteFile(path, *file);
    } else {
      // A plan entry with no embedded file is an error rather than being skipped.
      done = Status::Error(std::string("The program carries no page file ") + step.relative_path);
    }
    if (!done.ok())
      return done.WithContext("Writing the local page files");
  }
  return Status::Ok();
}

Status DeleteLocalPageFiles(const std::string& folder) {
  std::string failed;
  for (const LocalPageFile& file : LocalPageFileList()) {
    std::string path = PagePath(folder, file.relative_path);
    std::error_code ec;
    // remove returns false without an error code when the file is absent, which is reported as "no
    // such file".
    if (!std::filesystem::remove(PathFromUtf8(path), ec)) {
      // Failures are joined with "; ", so every file that could not be removed is named in one
      // message.
      failed += (failed.empty() ? "" : "; ") + path + ": " +
                (ec ? ec.message() : std::string("no such file"));
    }
  }
  if (!failed.empty())
    return Status::Error("Cannot delete the local page files " + failed);
  return Status::Ok();
}

}  // namespace velm
