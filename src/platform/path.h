#ifndef VELM_PLATFORM_PATH_H_
#define VELM_PLATFORM_PATH_H_

#include <filesystem>
#include <string>
#include <string_view>

// File paths in the core are UTF-8 texts: "/"-separated here, "\"-separated on Windows. The
// core joins and splits them only through these helpers, never by writing a separator itself.
//
// Where a path meets the file system (std::filesystem, file streams) it becomes a
// std::filesystem::path through PathFromUtf8 and comes back through PathToUtf8. Never build one
// from a std::string or read it with .string(): on Windows both go through the narrow code page
// and lose every character outside it, while UTF-8 round-trips to the system's UTF-16.
namespace velm {

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// Joins two parts with exactly one separator between them. An empty `base` gives `leaf`.
std::string JoinPath(std::string_view base, std::string_view leaf);

template <typename... Rest>
std::string JoinPath(std::string_view base, std::string_view leaf, Rest... rest) {
  return JoinPath(JoinPath(base, leaf), rest...);
}

// The text before the last separator ("" when there is none).
std::string ParentFolder(std::string_view path);
// The text after the last separator (the whole path when there is none).
std::string FileNameOf(std::string_view path);

// The file-system path of a UTF-8 text. On Linux the bytes pass unchanged (even ones that are
// not valid UTF-8, as a folder name may be); on Windows they become UTF-16.
std::filesystem::path PathFromUtf8(std::string_view utf8);
// The UTF-8 text of a file-system path; the inverse of PathFromUtf8.
std::string PathToUtf8(const std::filesystem::path& path);

}  // namespace velm

#endif  // VELM_PLATFORM_PATH_H_
