#ifndef VELM_INSTALL_PE_VERSION_H_
#define VELM_INSTALL_PE_VERSION_H_

#include <cstdint>
#include <optional>
#include <string>

namespace velm {

// The file version of a program's fixed version information (VS_FIXEDFILEINFO), as the four
// numbers Windows shows: major.minor.build.revision.
struct FileVersion {
  uint16_t major = 0;
  uint16_t minor = 0;
  uint16_t build = 0;
  uint16_t revision = 0;
};

// Reads the fixed version information from the version resource of the PE image at `path`
// (PE32 and PE32+). Nothing when the file is no PE image, has no version resource, cannot be
// read or its fixed information lacks the signature 0xFEEF04BD: callers treat all of these
// alike. The file is hostile input: every offset is checked against the file, reads are
// bounded, and the file is never read whole. Any thread.
std::optional<FileVersion> ReadPeFileVersion(const std::string& path);

// "major.minor.build.revision".
std::string FormatFileVersion(const FileVersion& version);

}  // namespace velm

#endif  // VELM_INSTALL_PE_VERSION_H_
