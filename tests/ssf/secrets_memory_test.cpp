// What secrets leave behind in the process: the same call is made ten
// times, then every writable mapping of this process is searched for each
// secret in each form it took. Only the live copies the settings keep may
// be found. The needles are kept masked (each byte XOR-ed) so the search
// does not find itself; the stand-in services run in a child process, and
// what the test builds from a secret is wiped. While the calls run, the
// blocks the toolkit frees are held back, so that a copy left in one is
// still there for the search.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <openssl/evp.h>
#include <openssl/ocsp.h>
#include <openssl/pem.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "gost_pki.h"
#include "hok_client.h"
#include "keys.h"
#include "keys_pem.h"
#include "ocsp_client.h"
#include "orvel_ssf.h"
#include "settings.h"
#include "startup.h"
#include "test_hok.h"
#include "test_pki.h"
#include "test_util.h"
#include "tsp_client.h"
#include "tsp_test_env.h"

namespace orvel_test {
namespace {

constexpr unsigned char kMask = 0xA5;

// A text known at compile time, kept only masked.
template <size_t N>
struct MaskedText {
  unsigned char b[N - 1];
  consteval MaskedText(const char (&s)[N]) : b{} {
    for (size_t i = 0; i + 1 < N; ++i) b[i] = static_cast<unsigned char>(s[i] ^ kMask);
  }
  size_t size() const { return N - 1; }
};

// Runs fn with the plain bytes of masked in a buffer wiped afterwards.
void with_plain(const unsigned char* masked, size_t n,
                const std::function<void(const char*, size_t)>& fn) {
  std::vector<char> plain(n + 1, '\0');
  for (size_t i = 0; i < n; ++i) plain[i] = static_cast<char>(masked[i] ^ kMask);
  fn(plain.data(), n);
  OPENSSL_cleanse(plain.data(), plain.size());
}

struct Needle {
  std::string form;
  std::vector<unsigned char> masked;
  int live;  // copies the settings keep
};

Needle needle(std::string form, const unsigned char* plain, size_t n, int live) {
  Needle x{std::move(form), std::vector<unsigned char>(n), live};
  for (size_t i = 0; i < n; ++i) x.masked[i] = plain[i] ^ kMask;
  return x;
}

// A needle of a masked text, or of a part of it.
Needle masked_needle(std::string form, const unsigned char* masked, size_t n, int live) {
  return Needle{std::move(form), std::vector<unsigned char>(masked, masked + n), live};
}

// The Base64 form of a masked text, as a needle.
Needle base64_needle(const unsigned char* masked, size_t n, int live) {
  Needle x;
  with_plain(masked, n, [&](const char* p, size_t len) {
    std::vector<unsigned char> b64(4 * ((len + 2) / 3) + 1);
    const int m = EVP_EncodeBlock(b64.data(), reinterpret_cast<const unsigned char*>(p),
                                  static_cast<int>(len));
    x = needle("base64", b64.data(), static_cast<size_t>(m), live);
    OPENSSL_cleanse(b64.data(), b64.size());
  });
  return x;
}

// One SsfSign of the wrapped document in the format by the signer with that
// profile and password (none when null).
void sign_once(const std::string& id, const std::string& profile, const char* password,
               size_t password_len, const std::string& document,
               const std::string& format = "PKCS7") {
  SigRcpSsfInfo* rec = nullptr;
  ASSERT_EQ(SsfNEWSigRcpSsfInfo(id.data(), static_cast<SsfInt>(id.size()), nullptr, 0,
                                profile.data(), static_cast<SsfInt>(profile.size()), password,
                                static_cast<SsfInt>(password_len), 28, &rec),
            0);
  SigRcpSsfInformationList list = nullptr;
  ASSERT_EQ(SsfINSSigRcpSsfInfo(rec, &list), 0);
  unsigned char* out = nullptr;
  SsfInt out_len = 0;
  const SsfInt rc = SsfSign(format.data(), static_cast<SsfInt>(format.size()), "SHA1", 4, 1, 0,
                            reinterpret_cast<const unsigned char*>(document.data()),
                            static_cast<SsfInt>(document.size()), list, &out, &out_len);
  SsfDELSsfOctetstring(&out, &out_len);
  SsfDELSigRcpSsfInfoList(&list);
  ASSERT_EQ(rc, 0);
}

// The search: how often each needle occurs in the writable private mappings
// of this process, read through /proc/self/mem. A needle longer than the
// allocator's words in a freed block also counts where only its tail is
// found: the head of a copy left behind may have been overwritten. Every
// buffer of the search is made before the calls it measures, so that none
// of them takes a freed block it looks for; its read buffer is a mapping of
// its own and is left out.
class MemorySearch {
 public:
  static constexpr size_t kTail = 16;

  explicit MemorySearch(const std::vector<Needle>& needles)
      : needles_(needles), counts_(needles.size()), whole_(needles.size()), tails_(needles.size()) {
    ranges_.reserve(kMaxRanges);
    void* p = mmap(nullptr, kChunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p != MAP_FAILED) buf_ = static_cast<unsigned char*>(p);
    // A first search: the dynamic linker binds the functions of the search
    // now. Binding one later saves the vector registers on the stack, and
    // after the calls they may hold pieces of a key.
    count();
  }
  ~MemorySearch() {
    if (buf_ != nullptr) munmap(buf_, kChunk);
  }
  MemorySearch(const MemorySearch&) = delete;
  MemorySearch& operator=(const MemorySearch&) = delete;

  // The counts, one a needle; empty when the memory cannot be read.
  const std::vector<int>& count() {
    static const std::vector<int> kNone;
    if (buf_ == nullptr || !read_ranges()) return kNone;
    const int mem = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (mem < 0) return kNone;
    std::fill(whole_.begin(), whole_.end(), 0);
    std::fill(tails_.begin(), tails_.end(), 0);
    const uintptr_t own_start = reinterpret_cast<uintptr_t>(buf_), own_end = own_start + kChunk;
    for (const Range& r : ranges_) {
      if (own_end <= r.start || own_start >= r.end) {
        scan(mem, r.start, r.end);
      } else {
        if (r.start < own_start) scan(mem, r.start, own_start);
        if (own_end < r.end) scan(mem, own_end, r.end);
      }
    }
    close(mem);
    for (size_t k = 0; k < needles_.size(); ++k) {
      const std::vector<unsigned char>& m = needles_[k].masked;
      // Each whole copy holds the tail as often as the needle does.
      long in_needle = 0;
      if (m.size() > kTail)
        for (size_t i = 0; i + kTail <= m.size(); ++i)
          in_needle += memcmp(m.data() + i, m.data() + m.size() - kTail, kTail) == 0;
      counts_[k] = static_cast<int>(whole_[k] + std::max(0L, tails_[k] - whole_[k] * in_needle));
    }
    return counts_;
  }

 private:
  struct Range {
    uintptr_t start, end;
  };
  static constexpr size_t kChunk = 1 << 20;
  static constexpr size_t kMaxRanges = 1 << 14;

  // The rw-p mappings, read into the search buffer without stdio.
  bool read_ranges() {
    ranges_.clear();
    const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    size_t used = 0;
    for (ssize_t n; used < kChunk && (n = read(fd, buf_ + used, kChunk - used)) != 0;) {
      if (n < 0) {
        if (errno == EINTR) continue;
        close(fd);
        return false;
      }
      used += static_cast<size_t>(n);
    }
    close(fd);
    if (used == kChunk) return false;
    auto hex = [](const unsigned char*& p, const unsigned char* end) {
      uintptr_t v = 0;
      for (; p < end && isxdigit(*p); ++p)
        v = v * 16 + static_cast<uintptr_t>(isdigit(*p) ? *p - '0' : (*p | 0x20) - 'a' + 10);
      return v;
    };
    for (const unsigned char *line = buf_, *end = buf_ + used; line < end;) {
      const auto* nl = static_cast<const unsigned char*>(memchr(line, '\n', size_t(end - line)));
      const unsigned char* stop = nl ? nl : end;
      const unsigned char* p = line;
      const uintptr_t start = hex(p, stop);
      const uintptr_t last = p < stop && *p == '-' ? hex(++p, stop) : 0;
      if (p + 5 <= stop && memcmp(p, " rw-p", 5) == 0) {
        if (ranges_.size() == ranges_.capacity()) return false;
        ranges_.push_back({start, last});
      }
      line = stop + 1;
    }
    return true;
  }

  // Counts the copies of each needle, and of its tail, in [from, to). Each
  // piece counts the matches that start in its first part; the rest is read
  // again at the head of the next piece.
  void scan(int mem, uintptr_t from, uintptr_t to) {
    size_t longest = 1;
    for (const Needle& x : needles_) longest = std::max(longest, x.masked.size());
    for (uintptr_t at = from; at < to;) {
      const size_t want = std::min<uintptr_t>(kChunk, to - at);
      const ssize_t got = pread(mem, buf_, want, static_cast<off_t>(at));
      if (got <= 0) {
        at = (at | 4095) + 1;  // an unreadable page
        continue;
      }
      const size_t n = static_cast<size_t>(got);
      const bool more = at + n < to && n > longest;
      const size_t owned = more ? n - (longest - 1) : n;
      for (size_t k = 0; k < needles_.size(); ++k) {
        const std::vector<unsigned char>& m = needles_[k].masked;
        whole_[k] += matches(n, owned, m.data(), m.size());
        if (m.size() > kTail) tails_[k] += matches(n, owned, m.data() + m.size() - kTail, kTail);
      }
      at += owned;
    }
  }

  // Matches of the masked bytes that start before owned in the n bytes read.
  long matches(size_t n, size_t owned, const unsigned char* m, size_t len) const {
    long found = 0;
    const unsigned char first = m[0] ^ kMask;
    for (size_t i = 0; i < owned && i + len <= n; ++i) {
      const void* hit = memchr(buf_ + i, first, n - len + 1 - i);
      if (hit == nullptr) break;
      i = static_cast<size_t>(static_cast<const unsigned char*>(hit) - buf_);
      if (i >= owned) break;
      size_t j = 1;
      while (j < len && (buf_[i + j] ^ kMask) == m[j]) ++j;
      found += j == len;
    }
    return found;
  }

  const std::vector<Needle>& needles_;
  unsigned char* buf_ = nullptr;
  std::vector<Range> ranges_;
  std::vector<int> counts_;
  std::vector<long> whole_, tails_;
};

// The toolkit's allocator for the whole process (the loaded library shares
// the toolkit): while the calls run, a block the toolkit frees is held back
// instead. glibc would hand it out again at once, and its new owner would
// overwrite what a copy left there before the search could see it.
class Quarantine {
 public:
  // Works only before the toolkit's first allocation in this process.
  static bool install() { return CRYPTO_set_mem_functions(alloc, resize, release) == 1; }
  // Freed blocks are held back while one lives.
  class Hold {
   public:
    Hold() { set(true); }
    ~Hold() { set(false); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
  };

 private:
  static void* alloc(size_t n, const char*, int) { return malloc(n); }
  // A block that moves is held back too.
  static void* resize(void* p, size_t n, const char* file, int line) {
    if (p == nullptr || !holding()) return realloc(p, n);
    void* moved = n != 0 ? malloc(n) : nullptr;
    if (moved == nullptr && n != 0) return nullptr;
    if (moved != nullptr) memcpy(moved, p, std::min(n, malloc_usable_size(p)));
    release(p, file, line);
    return moved;
  }
  static void release(void* p, const char*, int) {
    if (p != nullptr && holding())
      keep(p);
    else
      free(p);
  }
  static void set(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    on_ = on;
  }
  static bool holding() {
    std::lock_guard<std::mutex> lock(mutex_);
    return on_;
  }
  static void keep(void* p) {
    std::lock_guard<std::mutex> lock(mutex_);
    held_.push_back(p);
  }
  static inline std::mutex mutex_;
  static inline bool on_ = false;
  static inline std::vector<void*> held_;
};

// Wipes the stack below the caller's frame. The calls' dead frames are
// overwritten by the next call; the GOST arithmetic leaves pieces of the
// key there, which this test does not look for.
[[gnu::noinline]] void wipe_dead_stack() {
  unsigned char area[256 * 1024];
  OPENSSL_cleanse(area, sizeof area);
}

// One TLV of a DER encoding: its tag and its contents.
struct Tlv {
  int tag;
  const unsigned char* p;
  long len;
};

// The items of the constructed value at der (none when it is not one).
std::vector<Tlv> der_items(const unsigned char* der, long n) {
  std::vector<Tlv> out;
  long len = 0;
  int tag = 0, cls = 0;
  const unsigned char* p = der;
  if ((ASN1_get_object(&p, &len, &tag, &cls, n) & 0xa0) != 0x20) return out;
  const unsigned char* end = p + len;
  while (p < end) {
    if (ASN1_get_object(&p, &len, &tag, &cls, end - p) & 0x80) return {};
    out.push_back({tag, p, len});
    p += len;
  }
  return out;
}

// Runs fn in a child process and waits for it: what fn makes in memory
// stays there. True when fn returned true.
bool in_child(const std::function<bool()>& fn) {
  const pid_t pid = fork();
  if (pid == 0) {
    bool ok = false;
    try {
      ok = fn();
    } catch (...) {
    }
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// A signed OCSPResponse to the DER request: "good" for its first CertID,
// made now, with the responder's certificate.
std::string ocsp_good(const std::string& request, X509* cert, EVP_PKEY* key) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(request.data());
  std::unique_ptr<OCSP_REQUEST, orvel::Free<OCSP_REQUEST, OCSP_REQUEST_free>> req(
      d2i_OCSP_REQUEST(nullptr, &p, static_cast<long>(request.size())));
  if (!req || OCSP_request_onereq_count(req.get()) < 1) return std::string();
  orvel::OcspBasicRespPtr bs(OCSP_BASICRESP_new());
  orvel::Asn1TimePtr now(X509_gmtime_adj(nullptr, 0)), next(X509_gmtime_adj(nullptr, pki::kDay));
  OCSP_basic_add1_status(bs.get(), OCSP_onereq_get0_id(OCSP_request_onereq_get0(req.get(), 0)),
                         V_OCSP_CERTSTATUS_GOOD, 0, nullptr, now.get(), next.get());
  OCSP_basic_sign(bs.get(), cert, key, EVP_sha256(), nullptr, 0);
  std::unique_ptr<OCSP_RESPONSE, orvel::Free<OCSP_RESPONSE, OCSP_RESPONSE_free>> resp(
      OCSP_response_create(OCSP_RESPONSE_STATUS_SUCCESSFUL, bs.get()));
  const Bytes der = to_der(resp.get(), i2d_OCSP_RESPONSE);
  return std::string(der.begin(), der.end());
}

// Stand-in services in a child process: start runs there, starts them and
// gives their ports; the child then waits to be killed.
class ChildServices {
 public:
  explicit ChildServices(const std::function<std::vector<int>()>& start) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      // Nothing of the test may go on in the child.
      std::vector<int> ports;
      try {
        ports = start();
      } catch (...) {
        _exit(1);
      }
      const int n = static_cast<int>(ports.size());
      if (write(fds[1], &n, sizeof n) != sizeof n ||
          write(fds[1], ports.data(), sizeof(int) * ports.size()) < 0)
        _exit(1);
      for (;;) pause();
    }
    close(fds[1]);
    int n = 0;
    if (pid_ > 0 && read(fds[0], &n, sizeof n) == sizeof n && n > 0) {
      ports_.resize(static_cast<size_t>(n));
      if (read(fds[0], ports_.data(), sizeof(int) * ports_.size()) !=
          static_cast<ssize_t>(sizeof(int) * ports_.size()))
        ports_.clear();
    }
    close(fds[0]);
  }
  ~ChildServices() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  ChildServices(const ChildServices&) = delete;
  ChildServices& operator=(const ChildServices&) = delete;
  int port(size_t i) const { return i < ports_.size() ? ports_[i] : 0; }

 private:
  pid_t pid_ = -1;
  std::vector<int> ports_;
};

constexpr MaskedText kProxyCredential("mem-proxy-user:Pr0xy-Pa55-9f3c1e");
// The user information of a time-stamp URL: the service's, kept by the
// setting alone.
constexpr MaskedText kTspUserInfo("mem-tsp-user:TspUrl-Secret-7c2d0a9b4e");
// 198 characters: a length divisible by three, whose Base64 a Base64 filter
// keeps whole in its context (a shorter remainder overwrites its head).
constexpr MaskedText kLongProxyCredential(
    "mem-long-proxy-user-0123456789-abcdefghij-klmnopqrst:Pr0xy-L0ng-Pa55-"
    "0123456789-abcdefghijklmnopqrstuvwxyz-ABCDEFGHIJKLMNOPQRSTUVWXYZ-"
    "9876543210-zyxwvutsrqponmlkjihgfedcba-end-of-the-credential-7d41");
// Long enough that the allocator's words in a freed block leave its tail.
constexpr MaskedText kHokSecret("Hk%7qZ!-the-hok-password-of-the-memory-test-5c2e");
// The head is long enough that the allocator's own words in a freed block
// do not reach the tail.
constexpr MaskedText kRecordPassword("Rec0rd-Password-Head-Part\0Rec0rd-Tail-Behind-The-Nul");
constexpr size_t kRecordHeadLen = 25;
constexpr char kSnils[] = "123-456-789 01";
constexpr MaskedText kP12Password("P12-Passwort-of-the-memory-test-3b9d");

enum class Call {
  kProxiedTimeStamp,
  kProxiedOcsp,
  kOcspThroughTunnel,
  kGostPemSignature,
  kGostPemKeyFile,
  kRsaPemCadesThroughProxy,
  kPkcs12Signature,
  kHokRequests,
  kRecordPasswordWithNul
};

struct Row {
  const char* name;
  Call call;
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

const Row kRows[] = {
    {"ProxiedTimeStamp", Call::kProxiedTimeStamp},
    {"ProxiedOcsp", Call::kProxiedOcsp},
    {"OcspThroughTunnel", Call::kOcspThroughTunnel},
    {"GostPemSignature", Call::kGostPemSignature},
    {"GostPemKeyFile", Call::kGostPemKeyFile},
    {"RsaPemCadesThroughProxy", Call::kRsaPemCadesThroughProxy},
    {"Pkcs12Signature", Call::kPkcs12Signature},
    {"HokRequests", Call::kHokRequests},
    {"RecordPasswordWithNul", Call::kRecordPasswordWithNul},
};

// A minimal OCSPResponse: status unauthorized.
const std::string kOcspAnswer("\x30\x03\x0a\x01\x06", 5);

class SecretsMemory : public ::testing::TestWithParam<Row> {
 protected:
  static void SetUpTestSuite() {
#ifndef ORVEL_TEST_ASAN
    installed_ = Quarantine::install();
#endif
  }
  void SetUp() override {
#ifdef ORVEL_TEST_ASAN
    GTEST_SKIP() << "shadow memory and the quarantine of freed blocks";
#endif
    ASSERT_TRUE(installed_) << "the toolkit allocated before the test started";
  }

  // Writes the configuration (secrets put in from their masked form, the
  // buffer wiped) and starts the library.
  void start(const std::string& before, const unsigned char* secret = nullptr, size_t n = 0,
             const std::string& after = "", const unsigned char* secret2 = nullptr, size_t n2 = 0,
             const std::string& after2 = "") {
    const std::string path = dir_.file("orvel-ssf-server.cfg");
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::string head = "[common]\nlog_dir = " + dir_.path() + "\ndebug_mode = yes\n" + before;
    ASSERT_EQ(write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
    if (secret != nullptr)
      with_plain(secret, n, [&](const char* p, size_t len) {
        ASSERT_EQ(write(fd, p, len), static_cast<ssize_t>(len));
      });
    ASSERT_EQ(write(fd, after.data(), after.size()), static_cast<ssize_t>(after.size()));
    if (secret2 != nullptr)
      with_plain(secret2, n2, [&](const char* p, size_t len) {
        ASSERT_EQ(write(fd, p, len), static_cast<ssize_t>(len));
      });
    ASSERT_EQ(write(fd, after2.data(), after2.size()), static_cast<ssize_t>(after2.size()));
    close(fd);
    setenv("DIR_LIBRARY", dir_.path().c_str(), 1);
    ASSERT_EQ(init_lib(), 0);
  }

  std::string proxy_config(int proxy_port) const {
    return "[proxy]\nproxy_url = http://127.0.0.1:" + std::to_string(proxy_port) +
           "\nproxy_login_pwd = ";
  }

  // Needles of the proxy credential: the settings keep it, never its Base64.
  void proxy_needles(const unsigned char* masked = kProxyCredential.b,
                     size_t n = kProxyCredential.size()) {
    needles_.push_back(masked_needle("plain", masked, n, 1));
    needles_.push_back(base64_needle(masked, n, 0));
  }

  // Needles of a PKCS#8 key's DER: the DER, and the private values as they
  // stand there (d, p and q of an RSA key, the key bytes of a GOST key).
  void key_der_needles(const unsigned char* der, long n) {
    needles_.push_back(needle("key DER", der, static_cast<size_t>(n), 0));
    const std::vector<Tlv> info = der_items(der, n);
    ASSERT_GE(info.size(), 3u);
    ASSERT_EQ(info[2].tag, V_ASN1_OCTET_STRING);
    const Tlv key = info[2];
    const std::vector<Tlv> items = der_items(key.p, key.len);
    if (items.size() > 5) {
      for (size_t i : {3, 4, 5}) {
        Tlv x = items[i];
        while (x.len > 0 && *x.p == 0) ++x.p, --x.len;  // the sign byte
        needles_.push_back(
            needle(std::string("RSA ") + "dpq"[i - 3], x.p, static_cast<size_t>(x.len), 0));
      }
    } else {
      // A GOST key: an OCTET STRING (or INTEGER) of the key bytes.
      const unsigned char* q = key.p;
      long len = 0;
      int tag = 0, cls = 0;
      ASSERT_EQ(ASN1_get_object(&q, &len, &tag, &cls, key.len) & 0x80, 0);
      ASSERT_GE(len, 32);
      needles_.push_back(needle("GOST key bytes", q + len - 32, 32, 0));
    }
  }

  // Needles of a PEM key file: its Base64 lines and the hex lines of the
  // private key that certtool writes above them, and the key's DER.
  void key_file_needles(const std::string& path) {
    std::vector<unsigned char> text(16384);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const ssize_t n = read(fd, text.data(), text.size() - 1);
    close(fd);
    ASSERT_GT(n, 0);
    const char* p = reinterpret_cast<const char*>(text.data());
    const char* end = p + n;
    bool in_pem = false, in_private = false;
    std::vector<unsigned char> b64;
    b64.reserve(size_t(n));  // never moved: no copy of it is left behind
    for (const char* line = p; line < end;) {
      const char* nl = static_cast<const char*>(memchr(line, '\n', size_t(end - line)));
      const char* stop = nl ? nl : end;
      const size_t len = size_t(stop - line);
      if (len >= 5 && memcmp(line, "-----", 5) == 0) {
        in_pem = !in_pem;
      } else if (in_pem) {
        needles_.push_back(
            needle("PEM line", reinterpret_cast<const unsigned char*>(line), len, 0));
        b64.insert(b64.end(), line, stop);
      } else if (len >= 12 && memcmp(line, "private key:", 12) == 0) {
        in_private = true;
      } else if (in_private) {
        const char* h = line;
        while (h < stop && (*h == '\t' || *h == ' ')) ++h;
        if (stop - h < 8) {
          in_private = false;
        } else {
          needles_.push_back(
              needle("hex text", reinterpret_cast<const unsigned char*>(h), size_t(stop - h), 0));
        }
      }
      line = stop + 1;
    }
    std::vector<unsigned char> der(b64.size());
    int m = EVP_DecodeBlock(der.data(), b64.data(), static_cast<int>(b64.size()));
    ASSERT_GT(m, 0);
    while (m > 0 && !b64.empty() && b64.back() == '=') b64.pop_back(), --m;
    key_der_needles(der.data(), m);
    OPENSSL_cleanse(der.data(), der.size());
    OPENSSL_cleanse(b64.data(), b64.size());
    OPENSSL_cleanse(text.data(), text.size());
    ASSERT_GE(needles_.size(), 4u);
  }

  TempDir dir_;
  std::vector<Needle> needles_;
  static inline bool installed_ = false;
};

TEST_P(SecretsMemory, NoCopyOutlivesTheCall) {
  const Call call = GetParam().call;
  std::function<void()> once;
  // Everything the calls need, kept until the search is over.
  std::unique_ptr<ChildServices> services;
  std::unique_ptr<TsaPki> tsa;
  orvel::X509StorePtr store;
  std::unique_ptr<OcspPki> ocsp_pki;
  TempDir keys;
  GostParty signer;
  std::string input, profile;
  orvel::X509Ptr hok_cert;
  pki::Issued ocsp_signer;

  switch (call) {
    case Call::kProxiedTimeStamp: {
      tsa = std::make_unique<TsaPki>();
      X509* cert = tsa->tsa_cert();
      EVP_PKEY* key = tsa->tsa_key();
      services = std::make_unique<ChildServices>([cert, key] {
        auto* proxy = new RecordingHttpServer([cert, key](const std::string& r) {
          return http_ok("application/timestamp-reply",
                         tsa_reply(http_body(r), cert, key, nullptr, nullptr));
        });
        return std::vector<int>{proxy->port()};
      });
      ASSERT_NE(services->port(0), 0);
      start(proxy_config(services->port(0)), kProxyCredential.b, kProxyCredential.size(),
            "\n[cades]\ntsp_server = http://", kTspUserInfo.b, kTspUserInfo.size(),
            "@127.0.0.1:9/tsa\n");
      store = tsa->pki().store();
      once = [&] {
        ASN1_OCTET_STRING* token = nullptr;
        const std::string data = "stamped data";
        ASSERT_EQ(make_time_stamp(
                      TS_KIND_ESC, &token, reinterpret_cast<const unsigned char*>(data.data()),
                      static_cast<int>(data.size()), EVP_sha256(), store.get(), nullptr, nullptr),
                  0);
        ASN1_OCTET_STRING_free(token);
      };
      proxy_needles();
      needles_.push_back(
          masked_needle("URL user information", kTspUserInfo.b, kTspUserInfo.size(), 1));
      break;
    }
    case Call::kProxiedOcsp:
    case Call::kOcspThroughTunnel: {
      const bool tunnel = call == Call::kOcspThroughTunnel;
      ocsp_pki = std::make_unique<OcspPki>();
      pki::CertOptions o;
      o.subject = "CN=127.0.0.1,O=Orvel Test,C=RU";
      o.extensions = {{NID_subject_alt_name, "IP:127.0.0.1"}};
      pki::Issued server = ocsp_pki->root().issue(o);
      X509* cert = server.cert.get();
      EVP_PKEY* key = server.key.get();
      services = std::make_unique<ChildServices>([cert, key, tunnel] {
        auto answer = [](const std::string&) {
          return http_ok("application/ocsp-response", kOcspAnswer);
        };
        if (!tunnel) return std::vector<int>{(new RecordingHttpServer(answer))->port()};
        auto* responder = new RecordingHttpServer(answer, cert, key);
        return std::vector<int>{(new TunnelProxy())->port(), responder->port()};
      });
      ASSERT_NE(services->port(0), 0);
      start("ca_file = " + ocsp_pki->root_pem() + "\n" + proxy_config(services->port(0)),
            kProxyCredential.b, kProxyCredential.size(), "\n");
      const std::string url = tunnel
                                  ? "https://127.0.0.1:" + std::to_string(services->port(1)) + "/"
                                  : std::string("http://127.0.0.1:9/ocsp");
      once = [url] {
        std::unique_ptr<OCSP_REQUEST, orvel::Free<OCSP_REQUEST, OCSP_REQUEST_free>> req(
            OCSP_REQUEST_new());
        OCSP_RESPONSE* resp = nullptr;
        ASSERT_EQ(get_OCSP_response(req.get(), url.c_str(), &resp), 0);
        OCSP_RESPONSE_free(resp);
      };
      proxy_needles();
      break;
    }
    case Call::kGostPemSignature:
    case Call::kGostPemKeyFile: {
      start("");
      signer = make_gost_party(keys, "Memory Signer", "gost12-256", nullptr);
      ASSERT_TRUE(signer.cert);
      input = wrap_data("the signed document");
      if (call == Call::kGostPemKeyFile) {
        profile = signer.profile();
      } else {
        // The key ahead of the certificate in its file: both readers of PEM
        // files meet it.
        sh("cat '" + signer.key_pem + "' '" + signer.cert_pem + "' > '" + keys.file("both.pem") +
           "'");
        profile = "certfile=" + keys.file("both.pem");
      }
      once = [&] { sign_once(signer.sha1_id, profile, nullptr, 0, input); };
      key_file_needles(signer.key_pem);
      break;
    }
    case Call::kRsaPemCadesThroughProxy: {
      // Time stamps and OCSP through the proxy, which answers both itself.
      tsa = std::make_unique<TsaPki>();
      const pki::Authority& root = tsa->pki().root();
      pki::CertOptions r;
      r.subject = "CN=Memory OCSP,O=Orvel Test,C=RU";
      r.key_usage = "critical,digitalSignature";
      r.extensions = {{NID_ext_key_usage, "OCSPSigning"}, {NID_id_pkix_OCSP_noCheck, "ignored"}};
      ocsp_signer = root.issue(r);
      // The signer's key is made in a child: only the library reads it here.
      const std::string key_file = keys.file("signer.key"), cert_file = keys.file("signer.pem");
      ASSERT_TRUE(in_child([&] {
        pki::CertOptions o;
        o.subject = "CN=Memory CAdES Signer,O=Orvel Test,C=RU";
        o.key_usage = "digitalSignature,nonRepudiation";
        o.extensions = {{NID_info_access, "OCSP;URI:http://127.0.0.1:9/ocsp"}};
        const pki::Issued s = root.issue(o);
        write_file(key_file, pki::key_to_pem(s.key.get()));
        write_file(cert_file, pki::to_pem(s.cert.get()));
        return true;
      }));
      std::string id;
      {
        orvel::BioPtr bio(BIO_new_file(cert_file.c_str(), "r"));
        orvel::X509Ptr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
        ASSERT_TRUE(cert);
        id = sha1_id_of(cert.get());
      }
      X509 *tsa_cert = tsa->tsa_cert(), *ocsp_cert = ocsp_signer.cert.get();
      EVP_PKEY *tsa_key = tsa->tsa_key(), *ocsp_key = ocsp_signer.key.get();
      services = std::make_unique<ChildServices>([=] {
        auto* proxy = new RecordingHttpServer([=](const std::string& q) {
          if (q.find("application/timestamp-query") != std::string::npos)
            return http_ok("application/timestamp-reply",
                           tsa_reply(http_body(q), tsa_cert, tsa_key, nullptr, EVP_sha1()));
          return http_ok("application/ocsp-response", ocsp_good(http_body(q), ocsp_cert, ocsp_key));
        });
        return std::vector<int>{proxy->port()};
      });
      ASSERT_NE(services->port(0), 0);
      start("ca_file = " + tsa->pki().root_pem() +
                "\n[cades]\ntsp_server = http://127.0.0.1:9/tsa\nmax_ocsp_age = 60\n" +
                proxy_config(services->port(0)),
            kLongProxyCredential.b, kLongProxyCredential.size(), "\n");
      profile = "certfile=" + cert_file + ",keyfile=" + key_file;
      input = wrap_data("the signed document");
      once = [&, id] { sign_once(id, profile, nullptr, 0, input, "CADES_XLT1"); };
      key_file_needles(key_file);
      proxy_needles(kLongProxyCredential.b, kLongProxyCredential.size());
      break;
    }
    case Call::kPkcs12Signature: {
      start("");
      signer = make_gost_party(keys, "Memory P12 Signer", "gost12-256", nullptr);
      ASSERT_TRUE(signer.cert);
      profile = keys.file("signer.p12");
      // Written in a child (few iterations: ten loads stay quick), where
      // the key and the password's plain text stay.
      ASSERT_TRUE(in_child([&] {
        orvel::EvpPkeyPtr key(load_key(signer.key_pem.c_str(), nullptr));
        orvel::BioPtr out(BIO_new_file(profile.c_str(), "wb"));
        bool ok = false;
        with_plain(kP12Password.b, kP12Password.size(), [&](const char* p, size_t) {
          orvel::Pkcs12Ptr p12(PKCS12_create(p, "signer", key.get(), signer.cert.get(), nullptr,
                                             NID_aes_256_cbc, NID_aes_256_cbc, 1000, 1000, 0));
          ok = p12 && out && i2d_PKCS12_bio(out.get(), p12.get()) == 1;
        });
        return ok;
      }));
      input = wrap_data("the signed document");
      once = [&] {
        with_plain(kP12Password.b, kP12Password.size(), [&](const char* p, size_t n) {
          sign_once(signer.sha1_id, profile, p, n, input);
        });
      };
      needles_.push_back(masked_needle("password", kP12Password.b, kP12Password.size(), 0));
      key_file_needles(signer.key_pem);
      break;
    }
    case Call::kHokRequests: {
      orvel::EvpPkeyPtr key = make_rsa_key(1024);
      hok_cert = make_cert(key.get(), "Hok Memory", 21);
      const std::string pem = pki::to_pem(hok_cert.get());
      services = std::make_unique<ChildServices>([pem] {
        auto* hok = new FakeHok();
        // The answer echoes the password: what holds the answer is wiped.
        std::string echo;
        with_plain(kHokSecret.b, kHokSecret.size(),
                   [&](const char* p, size_t n) { echo.assign(p, n); });
        hok->set_owner_answer(FakeHok::ok(FakeHok::fingerprints_body({"fp-memory"}) +
                                          "<note>no login " + echo + "</note>"));
        hok->set_ids_answer(FakeHok::ok(FakeHok::certificate_body(pem)));
        return std::vector<int>{hok->port()};
      });
      ASSERT_NE(services->port(0), 0);
      start("[hok]\nhok_urls = http://127.0.0.1:" + std::to_string(services->port(0)) +
                "/hok\nhok_login = mem-user\nhok_password = ",
            kHokSecret.b, kHokSecret.size(), "\n");
      once = [] {
        char* run = nullptr;
        ASSERT_EQ(hok_get_fingerprint_by_snils(kSnils, &run), 0);
        OPENSSL_free(run);
        X509* cert = nullptr;
        ASSERT_EQ(hok_get_cert_by_fingerprint("fp-memory", &cert), 0);
        X509_free(cert);
      };
      needles_.push_back(masked_needle("plain", kHokSecret.b, kHokSecret.size(), 1));
      break;
    }
    case Call::kRecordPasswordWithNul: {
      start("");
      profile = dir_.file("missing.p12");
      once = [&] {
        with_plain(kRecordPassword.b, kRecordPassword.size(), [&](const char* p, size_t n) {
          SigRcpSsfInfo* rec = nullptr;
          ASSERT_EQ(SsfNEWSigRcpSsfInfo("CN=x", 4, nullptr, 0, profile.data(),
                                        static_cast<SsfInt>(profile.size()), p,
                                        static_cast<SsfInt>(n), 28, &rec),
                    0);
          X509* cert = nullptr;
          EVP_PKEY* key = nullptr;
          EXPECT_EQ(ssf_load_cert_and_key(rec, &cert, &key, 1, nullptr, nullptr),
                    SSF_API_SIGNER_FAILED);
          EXPECT_EQ(rec->uResult, SSF_PROFILE_NOT_FOUND);
          SsfDELSigRcpSsfInfo(&rec);
        });
      };
      needles_.push_back(masked_needle("tail after the NUL", kRecordPassword.b + kRecordHeadLen + 1,
                                       kRecordPassword.size() - kRecordHeadLen - 1, 0));
      break;
    }
  }
  if (HasFatalFailure()) return;
  // A text this test holds once, found once: the search sees the heap.
  constexpr MaskedText kCanary("canary of the memory search 5e1f");
  needles_.push_back(masked_needle("canary", kCanary.b, kCanary.size(), 1));
  std::vector<char> canary(kCanary.size());
  for (size_t i = 0; i < canary.size(); ++i) canary[i] = static_cast<char>(kCanary.b[i] ^ kMask);
  MemorySearch search(needles_);
  {
    const Quarantine::Hold hold;
    for (int i = 0; i < 10 && !HasFatalFailure(); ++i) once();
  }
  if (HasFatalFailure()) return;
  wipe_dead_stack();
  const std::vector<int>& counts = search.count();
  OPENSSL_cleanse(canary.data(), canary.size());
  ASSERT_EQ(counts.size(), needles_.size());
  std::string report;
  for (size_t k = 0; k < needles_.size(); ++k)
    report += needles_[k].form + ": " + std::to_string(counts[k]) + "\n";
  for (size_t k = 0; k < needles_.size(); ++k)
    EXPECT_EQ(counts[k], needles_[k].live) << needles_[k].form << "\n" << report;
}

INSTANTIATE_TEST_SUITE_P(Rows, SecretsMemory, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& i) { return i.param.name; });

}  // namespace
}  // namespace orvel_test
