#include "file_swap.h"

#include <dlfcn.h>
#include <stdio.h>
#include <sys/stat.h>

namespace {

struct Armed {
  bool on = false;
  bool swapped = false;
  std::string path, replacement;
  dev_t dev = 0;
  ino_t ino = 0;
};
Armed g_armed;

using StatFn = int (*)(const char*, struct stat*);
using FstatFn = int (*)(int, struct stat*);

template <class F>
F next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

int real_stat(const char* path, struct stat* st) {
  static const StatFn fn = next<StatFn>("stat");
  return fn(path, st);
}

int real_fstat(int fd, struct stat* st) {
  static const FstatFn fn = next<FstatFn>("fstat");
  return fn(fd, st);
}

void swap_if(bool match, int rc, const struct stat* st) {
  if (!g_armed.on || !match || rc != 0 || !S_ISREG(st->st_mode)) return;
  g_armed.on = false;
  g_armed.swapped = rename(g_armed.replacement.c_str(), g_armed.path.c_str()) == 0;
}

}  // namespace

extern "C" int stat(const char* path, struct stat* st) noexcept {
  const int rc = real_stat(path, st);
  swap_if(g_armed.on && g_armed.path == path, rc, st);
  return rc;
}

extern "C" int fstat(int fd, struct stat* st) noexcept {
  const int rc = real_fstat(fd, st);
  swap_if(g_armed.on && rc == 0 && st->st_dev == g_armed.dev && st->st_ino == g_armed.ino, rc, st);
  return rc;
}

namespace orvel_test {

SwapAfterCheck::SwapAfterCheck(const std::string& path, const std::string& replacement) {
  struct stat st;
  g_armed = Armed{};
  if (real_stat(path.c_str(), &st) != 0) return;
  g_armed = Armed{true, false, path, replacement, st.st_dev, st.st_ino};
}

SwapAfterCheck::~SwapAfterCheck() { g_armed.on = false; }

bool SwapAfterCheck::swapped() const { return g_armed.swapped; }

}  // namespace orvel_test
