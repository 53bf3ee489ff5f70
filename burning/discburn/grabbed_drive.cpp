#include "burning/discburn/grabbed_drive.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "burning/discburn/burn_error.h"
#include "burning/discburn/library_messages.h"

namespace discburn {

namespace {

/// libburn opens a drive exclusively (O_EXCL, its default): while a job of another program has
/// it open so, or a file system on its medium is mounted, an exclusive open is refused as busy.
bool IsBusy(const std::string& address) {
  if (address.rfind("stdio:", 0) == 0) return false;
  const int fd = open(address.c_str(), O_RDONLY | O_NONBLOCK | O_EXCL | O_CLOEXEC | O_NOCTTY);
  if (fd >= 0) close(fd);
  return fd < 0 && errno == EBUSY;
}

}  // namespace

TGrabbedDrive::TGrabbedDrive(const std::string& address) {
  std::string adr = address;
  if (burn_drive_scan_and_grab(&FInfo, adr.data(), 1) <= 0 || !FInfo) {
    if (FInfo) burn_drive_info_free(FInfo);
    FInfo = nullptr;
    std::string why = WorstText(TakeLibraryMessages(), severity::Sorry);
    if (IsBusy(address))
      throw EDiscBurn(code::DriveUnavailable, "The drive is in use by another program: " + address);
    throw EDiscBurn(code::DriveUnavailable,
                    "The drive cannot be opened: " + address + (why.empty() ? "" : " (" + why + ")"));
  }
}

TGrabbedDrive::~TGrabbedDrive() {
  if (!FInfo) return;
  if (FLeaveLocked)
    burn_drive_leave_locked(FInfo->drive, 0);
  else
    burn_drive_release(FInfo->drive, FEject ? 1 : 0);
  // Forgotten as well as released: libburn refuses to scan while it still knows a drive.
  burn_drive_info_forget(FInfo, 0);
  burn_drive_info_free(FInfo);
}

}  // namespace discburn
