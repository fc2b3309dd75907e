#include "engines/pkcs11/pk11_dl.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {

// The loader opens a module with a blocking open(): a FIFO at the path
// would hold the call for good. A path that opens, without waiting, as
// anything but a regular file is therefore no module. The loader opens it
// again by name, but whoever could swap the file in between could as well
// put any module there. A bare name is looked up by the loader itself.
bool openable_module(const char* file) {
  if (strchr(file, '/') == nullptr) return true;
  const int fd = open(file, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return true;  // the loader reports it (or knows it loaded)
  struct stat st;
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  close(fd);
  return regular;
}

}  // namespace

void* mdlopen(const char* file, int flags) {
  return file && openable_module(file) ? dlopen(file, flags) : nullptr;
}

void* mdlsym(void* handle, const char* name) {
  return (handle && name) ? dlsym(handle, name) : nullptr;
}

int mdlclose(void* handle) { return handle ? dlclose(handle) : -1; }

const char* mdlerror() { return dlerror(); }
