#ifndef VELM_PLATFORM_LINUX_LIBMSI_PACKAGE_READER_H_
#define VELM_PLATFORM_LINUX_LIBMSI_PACKAGE_READER_H_

#include "platform/package_reader.h"

namespace velm {

// Installer packages read with libmsi (opened read-only) and cabinets unpacked with libgcab.
class LibmsiPackageReader : public PackageReader {
 public:
  StatusOr<std::unique_ptr<InstallerPackage>> Open(const std::string& path) override;
  Status ExtractCabinet(const std::string& cabinet,
                        const std::string& folder,
                        const CabinetEntryNamer& name_for) override;
};

}  // namespace velm

#endif  // VELM_PLATFORM_LINUX_LIBMSI_PACKAGE_READER_H_
