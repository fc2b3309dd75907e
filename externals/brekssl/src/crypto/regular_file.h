// A file named by a path, opened for reading only when it is a regular
// file: the open never waits (a FIFO in a file's place would hold the
// caller until a writer came), and a device or a directory is no such file
// either. What is read comes from the descriptor that was checked, never
// from a second open by name.
#ifndef ORVEL_REGULAR_FILE_H
#define ORVEL_REGULAR_FILE_H

#include <sys/stat.h>

#include <string>

namespace orvel {

// A regular file opened for reading, closed with the object.
class RegularFile {
 public:
  // Not open when the path does not open or is no regular file; errno
  // then says why (EINVAL for no regular file).
  explicit RegularFile(const char* path);
  ~RegularFile();
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const struct stat& status() const { return st_; }
  // The open file by a name of its own ("/proc/self/fd/N"), for code that
  // opens only by name: the same file, whatever now is at the path.
  std::string fd_path() const;

 private:
  int fd_ = -1;
  struct stat st_ {};
};

}  // namespace orvel

#endif
