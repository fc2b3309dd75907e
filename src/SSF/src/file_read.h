// Files the library reads by path (key and certificate files, PKCS#12
// stores, PAB entries, CA files, the configuration, CRLs of file URLs). The
// open never waits, and only a regular file is read: a FIFO in a file's
// place would hold the host's call until a writer came, and a device or a
// directory is no such file either. What is read comes from the descriptor
// that was checked, never from a second open by name, so nothing swapped in
// after the check is read instead.
#ifndef ORVEL_SSF_FILE_READ_H
#define ORVEL_SSF_FILE_READ_H

#include <cstddef>

#include "regular_file.h"
#include "secret.h"

namespace orvel {

// Larger files are none the library reads: they are refused (EFBIG).
constexpr size_t kMaxFileRead = 64u << 20;

// The whole file in a holder that wipes it; false, with errno set, when it
// does not open as a regular file or holds more than max bytes. A read
// error ends the content where it happened, as it ends a stdio stream.
bool read_regular_file(const char* path, SecretBytes* out, size_t max = kMaxFileRead);

// The entries a toolkit file BIO leaves when fopen(path, mode) fails with
// err, for traces that print the error queue.
void raise_file_open_error(const char* path, const char* mode, int err);

}  // namespace orvel

#endif
