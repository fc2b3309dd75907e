/*
 * Opens a path read-only, without blocking, close-on-exec and with O_NOCTTY. It keeps the
 * descriptor only when fstat shows a regular file, and closes it on destruction.
 */
#include "regular_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace orvel {

RegularFile::RegularFile(const char* path) {
  if (path == nullptr) {
    errno = ENOENT;
    return;
  }
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  if (fstat(fd, &st_) != 0 || !S_ISREG(st_.st_mode)) {
    close(fd);
    errno = EINVAL;
    return;
  }
  fd_ = fd;
}

RegularFile::~RegularFile() {
  if (fd_ >= 0) close(fd_);
}

std::string RegularFile::fd_path() const { return "/proc/self/fd/" + std::to_string(fd_); }

}  // namespace orvel
