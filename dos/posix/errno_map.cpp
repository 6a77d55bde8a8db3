/*
 * Folds errno values into the few DOS numbers that text files report, through one stateless
 * switch.
 */
#include "dos/posix/errno_map.h"

#include <cerrno>
#include <cstdint>

#include "dos/dos_error.h"

namespace progonka {

// Never gives 0, even for errno 0, so callers can keep 0 for success.
std::uint16_t dosErrorFromErrno(int hostErrno) {
  switch (hostErrno) {
    // The target is opened with O_CREAT, so ENOENT there means a missing directory, not a missing
    // file.
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return dos_error::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return dos_error::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EEXIST:
    case EBUSY:
    case ETXTBSY:
      return dos_error::kAccessDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return dos_error::kDiskFull;
    case EROFS:
      return dos_error::kWriteProtected;
    case ENXIO:
    case ENODEV:
#ifdef ENOMEDIUM
    // Not a POSIX name, hence the guard.
    case ENOMEDIUM:
#endif
      return dos_error::kDriveNotReady;
    default:
      return dos_error::kGeneralFailure;  // EIO among others
  }
}

}  // namespace progonka
