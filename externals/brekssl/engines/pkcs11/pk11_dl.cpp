#include "engines/pkcs11/pk11_dl.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstring>

#include "regular_file.h"

namespace {

// The loader opens a module with a blocking open(): a FIFO at the path
// would hold the call for good. A path that opens, without waiting, as
// anything but a regular file is therefore no module. The loader opens it
// again by name, but whoever could swap the file in between could as well
// put any module there. A bare name is looked up by the loader itself.
bool openable_module(const char* file) {
  if (strchr(file, '/') == nullptr) return true;
  const orvel::RegularFile module(file);
  // One that does not open at all the loader reports (or knows it loaded).
  return module.is_open() || errno != EINVAL;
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
