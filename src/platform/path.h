#ifndef VELM_PLATFORM_PATH_H_
#define VELM_PLATFORM_PATH_H_

#include <string>
#include <string_view>

// File paths in the core are native texts: "/"-separated here, "\"-separated on Windows. The
// core joins and splits them only through these helpers, never by writing a separator itself.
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

}  // namespace velm

#endif  // VELM_PLATFORM_PATH_H_
