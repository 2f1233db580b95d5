#ifndef VELM_PLATFORM_LINUX_SQLITE_DATABASE_READER_H_
#define VELM_PLATFORM_LINUX_SQLITE_DATABASE_READER_H_

#include <string>

#include "platform/database_reader.h"

namespace velm {

// DatabaseReader on libsqlite3: "file:" URIs with mode=ro and immutable=1, a busy time-out, and
// a progress handler that ends a statement at its time limit or on the owner's cancel.
class SqliteDatabaseReader : public DatabaseReader {
 public:
  StatusOr<std::unique_ptr<ReadOnlyDatabase>> OpenReadOnly(const std::string& path,
                                                           DatabaseLimits limits) override;
};

// The "file:" URI of `path` with every byte outside the unreserved set percent-encoded, so
// that "?", "#" and "%" in a folder name stay part of the path.
std::string SqliteFileUri(const std::string& path, const std::string& query);

}  // namespace velm

#endif  // VELM_PLATFORM_LINUX_SQLITE_DATABASE_READER_H_
