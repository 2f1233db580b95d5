/*
 * Joins and splits UTF-8 path texts at separators, and carries them to and from
 * std::filesystem::path through char8_t so that no narrow code page is involved. On Windows both
 * '/' and '\' count as separators when splitting or trimming; elsewhere only '/' does.
 */
#include "platform/path.h"

namespace velm {
namespace {
bool IsSeparator(char c) {
  return c == '/' || c == kPathSeparator;
}
}  // namespace

std::string JoinPath(std::string_view base, std::string_view leaf) {
  if (base.empty())
    return std::string(leaf);
  std::string out(base);
  while (!leaf.empty() && IsSeparator(leaf.front()))
    leaf.remove_prefix(1);
  // Reading back() is valid because base is not empty here; for example, "a/" with "/b" drops the
  // leaf's slash and adds none, giving "a/b".
  if (!IsSeparator(out.back()))
    out.push_back(kPathSeparator);
  out.append(leaf);
  return out;
}

std::string ParentFolder(std::string_view path) {
  size_t pos = path.find_last_of(kPathSeparator == '/' ? "/" : "\\/");
  if (pos == std::string_view::npos)
    return std::string();
  return std::string(path.substr(0, pos));
}

std::string FileNameOf(std::string_view path) {
  size_t pos = path.find_last_of(kPathSeparator == '/' ? "/" : "\\/");
  if (pos == std::string_view::npos)
    return std::string(path);
  return std::string(path.substr(pos + 1));
}

std::filesystem::path PathFromUtf8(std::string_view utf8) {
  // char8_t tells the library the text is UTF-8 whatever the narrow code page is.
  return std::filesystem::path(
      std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string PathToUtf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

}  // namespace velm
