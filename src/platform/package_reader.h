#ifndef VELM_PLATFORM_PACKAGE_READER_H_
#define VELM_PLATFORM_PACKAGE_READER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace velm {

// One table of an installer package as plain rows. Integer cells are written as decimal text;
// a cell the package leaves empty (null) has no value. Binary (stream) columns are read as
// empty: their data is reached through InstallerPackage::ExtractStream.
struct PackageTable {
  std::vector<std::string> columns;
  std::vector<std::vector<std::optional<std::string>>> rows;

  // The index of a column, or -1 when the table has none of that name.
  int Column(std::string_view name) const {
    for (size_t i = 0; i < columns.size(); ++i) {
      if (columns[i] == name)
        return static_cast<int>(i);
    }
    return -1;
  }
};

// One file inside a cabinet, as the cabinet declares it.
struct CabinetEntry {
  std::string name;
  uint64_t size = 0;
};

// Asked for each entry of a cabinet being unpacked: the plain file name (no folder part) to write
// it to, or nothing to leave the entry out.
using CabinetEntryNamer = std::function<std::optional<std::string>(const CabinetEntry&)>;

// An opened installer package (a Windows Installer database). One object is used by one thread.
class InstallerPackage {
 public:
  virtual ~InstallerPackage() = default;
  // The names of the tables the package holds.
  virtual StatusOr<std::vector<std::string>> TableNames() = 0;
  // A whole table; an error when the package has no such table or it cannot be read.
  virtual StatusOr<PackageTable> ReadTable(const std::string& name) = 0;
  // Copies the embedded stream `name` (an embedded cabinet, "data.cab" for "#data.cab") into
  // the file `destination`, which is created or replaced.
  virtual Status ExtractStream(const std::string& name, const std::string& destination) = 0;
  // Ok when the package holds the embedded stream `name` and it can be opened.
  virtual Status FindStream(const std::string& name) = 0;
  // Unpacks the embedded cabinet stream `name` straight out of the package into `folder`, with
  // the same rules and checks as PackageReader::ExtractCabinet; no copy of the cabinet is made.
  virtual Status ExtractEmbeddedCabinet(const std::string& name,
                                        const std::string& folder,
                                        const CabinetEntryNamer& name_for) = 0;
};

// Opens installer packages and unpacks cabinets. Thread-safe: holds no state between calls.
class PackageReader {
 public:
  virtual ~PackageReader() = default;
  virtual StatusOr<std::unique_ptr<InstallerPackage>> Open(const std::string& path) = 0;
  // Unpacks the cabinet file `cabinet` into the existing folder `folder`: `name_for` is asked
  // for each entry and returns the plain file name (no folder part) to write it to in `folder`,
  // created or replaced, or nothing to leave the entry out. Entry names never choose where
  // anything is written. An error when the cabinet is damaged, or an entry's data does not
  // match the size the cabinet declares for it.
  virtual Status ExtractCabinet(const std::string& cabinet,
                                const std::string& folder,
                                const CabinetEntryNamer& name_for) = 0;
};

}  // namespace velm

#endif  // VELM_PLATFORM_PACKAGE_READER_H_
