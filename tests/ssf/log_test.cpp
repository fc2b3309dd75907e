// The trace log: header, blocks, debug lines, hex dumps, the toolkit's
// error queue and the file it writes to.
#include "log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "settings.h"
#include "test_util.h"

using orvel_test::read_file;
using orvel_test::TempDir;

namespace {

const std::string kEquals(61, '=');
const std::string kDashes(61, '-');

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', start)) {
    out.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

}  // namespace

TEST(Log, NothingWrittenBeforeSetLog) {
  EXPECT_EQ(get_log_file(), nullptr);
  log_write("dropped %d", 1);
  log_err("dropped");
  info("dropped");
  print_brekssl_errors();
  EXPECT_EQ(set_log(nullptr, "x", 0), -1);
  EXPECT_EQ(get_log_file(), nullptr);
}

TEST(Log, HeaderAndSecondSetLog) {
  TempDir dir;
  const std::string path = dir.file("trace.log");
  ASSERT_EQ(set_log(path.c_str(), "Orvel-SSF", 0), 0);
  EXPECT_EQ(std::string(get_log_file()), path);
  EXPECT_EQ(set_log(dir.file("other.log").c_str(), "Other", 0), 1);
  EXPECT_EQ(std::string(get_log_file()), path);
  log_write("after");
  auto lines = lines_of(read_file(path));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], kEquals);
  EXPECT_EQ(lines[1].rfind(" Trace file started on ", 0), 0u);
  EXPECT_EQ(lines[1].size(), std::string(" Trace file started on ").size() + 24);  // ctime form
  EXPECT_EQ(lines[2], kEquals);
  EXPECT_EQ(lines[3], "after");
  EXPECT_EQ(access(dir.file("other.log").c_str(), F_OK), -1);
  // A new trace file is for the host's user alone.
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Log, PerProcessFileName) {
  TempDir dir;
  const std::string path = dir.file("trace.log");
  ASSERT_EQ(set_log(path.c_str(), nullptr, 1), 0);
  char suffix[16];
  snprintf(suffix, sizeof suffix, "_%.8x", static_cast<unsigned>(getpid()));
  EXPECT_EQ(std::string(get_log_file()), path + suffix);
  EXPECT_EQ(std::string(get_pid_string()), std::string(suffix + 1));
  // Without an application name the blocks say UNKNOWNAPP.
  info("hello");
  auto lines = lines_of(read_file(path + suffix));
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[3], kDashes);
  EXPECT_EQ(lines[4].rfind("UNKNOWNAPP ", 0), 0u);
  EXPECT_EQ(lines[5], "INFO");
  EXPECT_EQ(lines[6], "hello");
  EXPECT_EQ(lines[7], kDashes);
}

TEST(Log, ErrorBlockKeepsPercentSigns) {
  TempDir dir;
  ASSERT_EQ(set_log(dir.file("t.log").c_str(), "Orvel-SSF", 0), 0);
  log_err("%s", "file %d.p12 not found");
  log_err(nullptr);
  auto lines = lines_of(read_file(dir.file("t.log")));
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[3], kDashes);
  EXPECT_EQ(lines[4].rfind("Orvel-SSF ", 0), 0u);
  EXPECT_EQ(lines[5], "ERROR");
  EXPECT_EQ(lines[6], "file %d.p12 not found");
  EXPECT_EQ(lines[7], kDashes);
}

TEST(Log, DebugLinesFollowDebugMode) {
  TempDir dir;
  ASSERT_EQ(set_log(dir.file("t.log").c_str(), "Orvel-SSF", 0), 0);
  debug_mode = 0;
  dbg("hidden %d", 1);
  const unsigned char bytes[] = {0x01, 0xab, 0xff};
  dbg_hex_dump(bytes, 3, "key");
  dbg_print("abc", 3, "label");
  debug_mode = 1;
  dbg("shown %d", 2);
  dbg_hex_dump(bytes, 3, "key");
  std::vector<unsigned char> big(4097, 0x55);
  dbg_hex_dump(big.data(), 4097, "big");
  dbg_hex_dump(big.data(), 0, "empty");
  dbg_hex_dump(nullptr, 3, "null");
  dbg_print("abcdef", 3, "label");
  dbg_print("abc", 102400, "long");
  const std::string text = read_file(dir.file("t.log"));
  const std::string body = text.substr(text.find(kEquals + "\n", 1) + kEquals.size() + 1);
  EXPECT_EQ(body,
            "shown 2\n"
            "\nkey: size=3: 01 ab ff\n"
            "label='abc'\n"
            "dbg_print: ERROR! string is too long, len=102400\n"
            "dbg_print: maximum allowed length=102400\n");
  debug_mode = 0;
}

TEST(Log, ToolkitErrorQueueIsDumpedAndEmptied) {
  TempDir dir;
  ERR_raise_data(ERR_LIB_ASN1, ERR_R_PASSED_NULL_PARAMETER, "before the log");
  // Without a trace file the queue is still emptied.
  print_brekssl_errors();
  EXPECT_EQ(ERR_peek_error(), 0u);

  ASSERT_EQ(set_log(dir.file("t.log").c_str(), "Orvel-SSF", 0), 0);
  ERR_raise_data(ERR_LIB_ASN1, ERR_R_PASSED_NULL_PARAMETER, "marker-%d", 42);
  print_brekssl_errors();
  EXPECT_EQ(ERR_peek_error(), 0u);
  const std::string text = read_file(dir.file("t.log"));
  const size_t begin = text.find("------BEGIN BREKSSL ERRORS-----\n");
  const size_t marker = text.find("marker-42");
  const size_t end = text.find("-------END BREKSSL ERRORS------\n");
  ASSERT_NE(begin, std::string::npos);
  ASSERT_NE(marker, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  EXPECT_LT(begin, marker);
  EXPECT_LT(marker, end);
  EXPECT_EQ(text.find("before the log"), std::string::npos);
}

TEST(Log, SymbolicLinkIsNotFollowed) {
  TempDir dir;
  const std::string target = dir.file("victim");
  orvel_test::write_file(target, "keep\n");
  const std::string link = dir.file("trace.log");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  EXPECT_EQ(set_log(link.c_str(), "Orvel-SSF", 0), 0);
  log_write("must not land in the target");
  log_err("nor this");
  EXPECT_EQ(read_file(target), "keep\n");
}

// Anybody can make the file first in /tmp: another user's file gets no
// line, one of our own does.
TEST(Log, FileOfAnotherUserIsNotWritten) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  TempDir dir;
  const std::string path = dir.file("trace.log");
  orvel_test::write_file(path, "planted\n");
  ASSERT_EQ(chown(path.c_str(), 4242, 4242), 0);
  ASSERT_EQ(chmod(path.c_str(), 0666), 0);
  EXPECT_EQ(set_log(path.c_str(), "Orvel-SSF", 0), 0);
  log_write("not into another user's file");
  log_err("nor this");
  debug_mode = 1;
  dbg_hex_dump("x", 1, "label");
  debug_mode = 0;
  ERR_raise_data(ERR_LIB_ASN1, ERR_R_PASSED_NULL_PARAMETER, "queued");
  print_brekssl_errors();
  const unsigned char data[] = {'A'};
  EXPECT_EQ(log_write_char_array(data, 1, "lbl"), -1);
  EXPECT_EQ(read_file(path), "planted\n");
  ASSERT_EQ(chown(path.c_str(), geteuid(), getegid()), 0);
  log_write("ours now");
  EXPECT_EQ(read_file(path), "planted\nours now\n");
}

TEST(Log, FifoIsNeverWaitedOnNorWritten) {
  TempDir dir;
  const std::string fifo = dir.file("trace.log");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A call that waits on the FIFO fails the test instead of hanging it.
  const orvel_test::AlarmGuard alarm_guard(60);
  // With a reader the FIFO would take the lines; without one, the open waits.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(set_log(fifo.c_str(), "Orvel-SSF", 0), 0);
  log_write("not into a fifo");
  char buf[64];
  EXPECT_LE(read(reader, buf, sizeof buf), 0);
  close(reader);
  log_write("nor waiting for a reader");
  log_err("nor this");
  dbg_hex_dump("x", 1, "label");
  print_brekssl_errors();
}

TEST(Log, UrlsAreWrittenWithoutTheirCredentials) {
  // A list is hok:hok_urls; every other setting holds one URL.
  const struct {
    const char* url;
    const char* shown;
    bool list = false;
  } kRows[] = {
      {"http://crl.example/a.crl", "http://crl.example/a.crl"},
      {"ftp://user:pw@crl.example/a.crl", "ftp://<credentials>@crl.example/a.crl"},
      // One parser ends the user information at the first '@' anywhere.
      {"http://user:pa,ss@crl.example/a@b", "http://<credentials>@b"},
      {"user:pw@crl.example/a.crl", "<credentials>@crl.example/a.crl"},
      {"http://a.example,https://u:p@b.example", "http://a.example,https://<credentials>@b.example",
       true},
      // One URL is not cut at its commas, however they stand.
      {"http://tspuser:2024,Hidden:/Word9@host/tsp", "http://<credentials>@host/tsp"},
      {"http:/crlusr:pw@host/ca.crl", "http:/<credentials>@host/ca.crl"},
      {"u:pw@host/crl?from=http://ca.example/", "<credentials>@host/crl?from=http://ca.example/"},
      {"http://a/,u:pw@b/", "http://<credentials>@b/", true},
      {"http://u:Sec@Tail@host/tsp", "http://<credentials>@host/tsp"},
      {"http://u:SecHead,SecTail@host/", "http://<credentials>@host/", true},
      {"http://u:pa/ss@proxy:3128", "http://<credentials>@proxy:3128"},
      {"http://u:pa#ss@host/", "http://<credentials>@host/"},
      {"http://u:pa%23s%3Bs@host/", "http://<credentials>@host/"},
      {"http://user:secret", "http://<credentials>"},
      {"http://[::1]:8080/x", "http://[::1]:8080/x"},
      {"ldap://h/cn=A,o=B?certificateRevocationList",
       "ldap://h/cn=A,o=B?certificateRevocationList"},
      {"http://", "http://"},
      {"", ""},
  };
  for (const auto& r : kRows)
    EXPECT_EQ(r.list ? url_list_for_log(r.url) : url_for_log(r.url), r.shown) << r.url;
  // A piece of hok:hok_urls is read within the list, and so are the host and
  // port a parser took out of it; a default port is the parser's own.
  hok_urls = strdup("http://u:12,34@a/");
  const struct {
    const char* url;
    const char* part;
    const char* shown;
  } kParts[] = {
      {"http://u:12", "u", "<credentials>"},
      {"http://u:12", "12", "<credentials>"},
      {"34@a/", "a", "a"},
      {"http://u:Sec@Tail@127.0.0.1/tsp", "Tail@127.0.0.1", "<credentials>"},
      {"http://u:Sec@Tail@127.0.0.1/tsp", "80", "80"},
      {"http://t:1x/", "t", "<credentials>"},
      {"http://u:p@h:8080/", "8080", "8080"},
  };
  EXPECT_EQ(url_for_log("http://u:12"), "http://<credentials>");
  for (const auto& r : kParts)
    EXPECT_EQ(url_part_for_log(r.url, r.part), r.shown) << r.url << " " << r.part;
  free(hok_urls);
  hok_urls = nullptr;
}

TEST(Log, CharArrayAndDetailBlock) {
  TempDir dir;
  const unsigned char data[] = {'A', 0x01, 'z', 0xff};
  EXPECT_EQ(log_write_char_array(data, 4, "lbl"), -1);  // no trace file yet
  ASSERT_EQ(set_log(dir.file("t.log").c_str(), "Orvel-SSF", 0), 0);
  EXPECT_EQ(log_write_char_array(data, 0, "lbl"), -1);
  EXPECT_EQ(log_write_char_array(data, 4, "lbl"), 0);
  detail_log("WARN", "/src/a/b/file.cpp", 42, "text");
  detail_log("WARN", "c:\\dir\\win.cpp", 7, "text2");
  auto lines = lines_of(read_file(dir.file("t.log")));
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_EQ(lines[3].substr(24), " > lbl:A1zff");
  EXPECT_EQ(lines[6], "WARN file.cpp line 42");
  EXPECT_EQ(lines[7], "text");
  EXPECT_EQ(lines[11], "WARN win.cpp line 7");
}

TEST(Log, OverlongLineIsCutNotOverflowed) {
  TempDir dir;
  ASSERT_EQ(set_log(dir.file("t.log").c_str(), "Orvel-SSF", 0), 0);
  std::string huge(200000, 'x');
  log_write("%s", huge.c_str());
  auto lines = lines_of(read_file(dir.file("t.log")));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[3].size(), 102399u);
}
