/*
 * File system helpers over std::filesystem that take and report UTF-8 paths, converted through
 * PathFromUtf8 and PathToUtf8. ClearAttributes is the first step of DeletePath. DeleteTree
 * recurses through folders, clearing each folder before removing its children and ending with
 * DeletePath on the folder itself. Failures come back as Status with the path in the message.
 */
#include "platform/file_util.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/path.h"

namespace velm {
namespace fs = std::filesystem;

Status ClearAttributes(const std::string& path) {
  const fs::path native = PathFromUtf8(path);
  std::error_code ec;
  // symlink_status does not follow a link, so a link is left alone instead of changing the
  // permissions of its target.
  fs::file_status status = fs::symlink_status(native, ec);
  if (ec)
    return Status::Error("Cannot read attributes of " + path + ": " + ec.message());
  if (fs::is_symlink(status))
    return Status::Ok();
  fs::permissions(native, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add,
                  ec);
  // A folder also gets owner execute, without which its entries cannot be reached. This step is
  // skipped when the first change already failed.
  if (!ec && fs::is_directory(status)) {
    fs::permissions(native, fs::perms::owner_exec, fs::perm_options::add, ec);
  }
  if (ec)
    return Status::Error("Cannot clear attributes of " + path + ": " + ec.message());
  return Status::Ok();
}

Status DeletePath(const std::string& path) {
  Status cleared = ClearAttributes(path);
  if (!cleared.ok())
    return cleared;
  std::error_code ec;
  // fs::remove deletes a file, or a folder only when it is empty: the two cases of the list.
  if (!fs::remove(PathFromUtf8(path), ec) || ec) {
    // When nothing existed to remove, remove returns false without setting ec, so the message then
    // carries no reason.
    return Status::Error("Cannot delete " + path + (ec ? ": " + ec.message() : ""));
  }
  return Status::Ok();
}

Status DeleteTree(const std::string& path) {
  Status first = Status::Ok();
  auto note = [&first](const Status& s) {
    if (first.ok() && !s.ok())
      first = s;
  };
  const fs::path native = PathFromUtf8(path);
  std::error_code ec;
  // Checked without following links, so a link to a folder is refused rather than emptied.
  if (!fs::is_directory(fs::symlink_status(native, ec))) {
    return Status::Error("Not a folder: " + path);
  }
  note(ClearAttributes(path));
  // Children are handled in listing order. Each failure is noted and the walk goes on; a listing
  // error ends the walk and is noted after it.
  for (fs::directory_iterator it(native, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string child = PathToUtf8(it->path());
    std::error_code type_ec;
    if (it->is_directory(type_ec) && !it->is_symlink(type_ec)) {
      note(DeleteTree(child));
    } else {
      note(DeletePath(child));
    }
  }
  if (ec)
    note(Status::Error("Cannot list " + path + ": " + ec.message()));
  // Still attempted after child failures; if content remains it fails too, but the earlier failure
  // is the one returned.
  note(DeletePath(path));
  return first;
}

StatusOr<std::string> ReadFileToString(const std::string& path) {
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  if (!in)
    return Status::Error("Cannot open " + path);
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad())
    return Status::Error("Cannot read " + path);
  return content.str();
}

Status WriteFileAtomically(const std::string& path, const std::string& content) {
  // The temporary sits beside the target, so the rename stays within one folder. trunc discards
  // anything left by an earlier failed write.
  const std::string temp = path + ".tmp";
  {
    std::ofstream out(PathFromUtf8(temp), std::ios::binary | std::ios::trunc);
    if (!out)
      return Status::Error("Cannot create " + temp);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.flush();
    if (!out) {
      std::error_code ignored;
      fs::remove(PathFromUtf8(temp), ignored);
      return Status::Error("Cannot write " + temp);
    }
  }
  // The stream was closed when its scope ended, before this rename. The rename replaces an
  // existing target.
  std::error_code ec;
  fs::rename(PathFromUtf8(temp), PathFromUtf8(path), ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(PathFromUtf8(temp), ignored);
    return Status::Error("Cannot replace " + path + ": " + ec.message());
  }
  return Status::Ok();
}

StatusOr<std::vector<FolderEntry>> ListFolder(const std::string& folder) {
  std::vector<FolderEntry> entries;
  std::error_code ec;
  for (fs::directory_iterator it(PathFromUtf8(folder), ec), end; !ec && it != end;
       it.increment(ec)) {
    FolderEntry entry;
    entry.name = PathToUtf8(it->path().filename());
    std::error_code entry_ec;
    entry.is_folder = it->is_directory(entry_ec);
    const fs::file_time_type written = it->last_write_time(entry_ec);
    // An entry that vanished between listing and asking keeps time 0: it is never the newest.
    if (!entry_ec)
      entry.last_write_time = written.time_since_epoch().count();
    entries.push_back(std::move(entry));
  }
  if (ec)
    return Status::Error("Cannot list " + folder + ": " + ec.message());
  return entries;
}

}  // namespace velm
