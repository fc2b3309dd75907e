#include "config.h"

#include <iniparser.h>
#include <openssl/crypto.h>
#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "file_read.h"
#include "list.h"
#include "log.h"
#include "url_text.h"

namespace {

constexpr size_t kValueSize = 1024;

// The file iniparser is loading: its path, and the name iniparser opens
// it by, which its messages would show in the path's place.
const char* g_loading_path = nullptr;
std::string_view g_loading_name;

// iniparser reports syntax and I/O problems through this callback: they go
// to the trace log instead of the standard error stream. Only the first
// line is written: the second one quotes the faulty configuration line,
// which may hold a password.
__attribute__((format(printf, 1, 2))) int iniparser_error_to_log(const char* format, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, format);
  int n = vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  text[strcspn(text, "\r\n")] = '\0';
  const std::string_view line(text);
  const size_t at = g_loading_name.empty() ? line.npos : line.find(g_loading_name);
  if (at == line.npos) {
    log_write("%s", text);
  } else {
    const std::string_view rest = line.substr(at + g_loading_name.size());
    log_write("%.*s%s%.*s", static_cast<int>(at), text, g_loading_path,
              static_cast<int>(rest.size()), rest.data());
  }
  return n;
}

// iniparser parses on its stack: the values of the lines, passwords among
// them, stay in its dead frames below the caller's until something deeper
// overwrites them. This frame lies where they were and is wiped.
__attribute__((noinline)) void wipe_stack_below() {
  unsigned char area[16384];
  OPENSSL_cleanse(area, sizeof area);
}

// Loads the file only when it is a regular file: a FIFO would hold the
// host's call until a writer came, and a device or a directory is no
// configuration either. iniparser opens only by name: it gets the name of
// the descriptor that was checked, so a file swapped in at the path after
// the check is not what it reads.
dictionary* load_config(const char* file) {
  const orvel::RegularFile checked(file);
  if (!checked.is_open()) return nullptr;
  const std::string name = checked.fd_path();
  iniparser_set_error_callback(iniparser_error_to_log);
  g_loading_path = file;
  g_loading_name = name;
  dictionary* dict = iniparser_load(name.c_str());
  g_loading_name = {};
  g_loading_path = nullptr;
  wipe_stack_below();
  // iniparser reads through stdio, whose buffer (the file's block size, at
  // most BUFSIZ) fclose has just given back unwiped with the file's text in
  // it, passwords included. A block of that size asked for right now is,
  // with the C library's allocator, that same block: it is wiped and given
  // back.
  const struct stat& st = checked.status();
  const size_t buffer = st.st_blksize > 0 && st.st_blksize < BUFSIZ
                            ? static_cast<size_t>(st.st_blksize)
                            : static_cast<size_t>(BUFSIZ);
  if (void* freed = malloc(buffer)) {
    OPENSSL_cleanse(freed, buffer);
    free(freed);
  }
  return dict;
}

char g_value[kValueSize];

}  // namespace

bool qel_config_loadable(const char* file) {
  if (file == nullptr) return false;
  dictionary* dict = load_config(file);
  if (dict == nullptr) return false;
  iniparser_freedict(dict);
  return true;
}

const char* qel_get_parameter(const char* file, const char* key) {
  if (file == nullptr || key == nullptr) return nullptr;
  dictionary* dict = load_config(file);
  if (dict == nullptr) {
    log_write("%s() : couldn't parse file '%s'", __func__, file);
    return nullptr;
  }
  const char* found = iniparser_getstring(dict, key, nullptr);
  const char* result = nullptr;
  if (found != nullptr) {
    snprintf(g_value, sizeof g_value, "%s", found);
    result = g_value;
  }
  iniparser_freedict(dict);
  return result;
}

void qel_wipe_parameter() { OPENSSL_cleanse(g_value, sizeof g_value); }

const char* qel_get_config_dir() {
  static char dir[kValueSize];
  const char* env = getenv("DIR_LIBRARY");
  if (env == nullptr || strlen(env) >= sizeof dir) return nullptr;
  snprintf(dir, sizeof dir, "%s", env);
  return dir;
}

const char* qel_get_default_log_dir() {
  static char dir[kValueSize];
  snprintf(dir, sizeof dir, "%s", "/tmp/");
  return dir;
}

const char* get_default_log_file() { return "/tmp/orvel-ssf-server.log"; }

int ParseProtocols(list_head* list, const char* text) {
  if (list == nullptr || text == nullptr) return -1;
  int count = 0;
  const char* start = text;
  for (;;) {
    const char* blank = strchr(start, ' ');
    size_t len = blank ? static_cast<size_t>(blank - start) : strlen(start);
    auto* entry = static_cast<char*>(malloc(len + 1));
    if (entry == nullptr) return count;
    memcpy(entry, start, len);
    entry[len] = '\0';
    list_node* node = list_node_create(entry);
    if (node == nullptr) {
      free(entry);
      return count;
    }
    list_push(list, node);
    ++count;
    if (blank == nullptr) break;
    start = blank + 1;
  }
  return count;
}

void split_proxy_url(const char* url, char** host, char** port) {
  *host = nullptr;
  *port = nullptr;
  if (url == nullptr) return;
  const char* rest = url;
  if (const char* slashes = strstr(url, "//")) rest = slashes + 2;
  // Credentials come from proxy:proxy_login_pwd; a "user:password@" here
  // would otherwise be taken for the host and, with the host, for the port.
  // It ends where the trace's reading ends it.
  const size_t at = orvel::credentials_end(url);
  if (at != std::string_view::npos && url + at + 1 > rest) rest = url + at + 1;
  const char* colon = strchr(rest, ':');
  if (colon == nullptr) {
    *host = strdup(rest);
    return;
  }
  *host = strndup(rest, static_cast<size_t>(colon - rest));
  *port = strdup(colon + 1);
}
