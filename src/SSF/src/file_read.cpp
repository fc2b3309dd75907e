/*
 * Reads a whole regular file through the descriptor RegularFile checked into a holder that wipes
 * it, growing the buffer as reads fill it, and raises toolkit error entries shaped like a file
 * BIO's failed fopen.
 */
#include "file_read.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace orvel {

bool read_regular_file(const char* path, SecretBytes* out, size_t max) {
  out->clear();
  const RegularFile file(path);
  if (!file.is_open()) return false;
  const off_t size = file.status().st_size;
  // A known size below max gets one spare byte, so the read that returns 0 fits without growing: a
  // 100-byte file gets 101 bytes, reads 100, then 0. An unknown or too large size starts at 4096,
  // capped at max.
  out->resize(size > 0 && static_cast<size_t>(size) < max ? static_cast<size_t>(size) + 1
                                                          : std::min<size_t>(4096, max));
  size_t used = 0;
  while (used < max) {
    if (used == out->size()) out->resize(std::min(used * 2, max));
    const ssize_t n = read(file.fd(), out->data() + used, out->size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    used += static_cast<size_t>(n);
  }
  out->resize(used);
  // A larger file is refused, not read cut short.
  unsigned char more = 0;
  // Reaching max leaves open whether the file ends there; a one-byte probe read tells the two
  // apart.
  if (used >= max && read(file.fd(), &more, 1) > 0) {
    out->clear();
    errno = EFBIG;
    return false;
  }
  return true;
}

void raise_file_open_error(const char* path, const char* mode, int err) {
  ERR_raise_data(ERR_LIB_SYS, err, "calling fopen(%s, %s)", path, mode);
  ERR_raise(ERR_LIB_BIO, err == ENOENT || err == ENXIO ? BIO_R_NO_SUCH_FILE : ERR_R_SYS_LIB);
}

}  // namespace orvel
