// What secrets leave behind in the process: the same call is made ten
// times, then every writable mapping of this process is searched for each
// secret in each form it took. Only the live copies the settings keep may
// be found. The needles are kept masked (each byte XOR-ed) so the search
// does not find itself; the stand-in services run in a child process, and
// what the test builds from a secret is wiped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/ocsp.h>
#include <openssl/pem.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gost_pki.h"
#include "hok_client.h"
#include "keys.h"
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

// One SsfSign of the wrapped document by the signer with that profile and
// password (none when null).
void sign_once(const std::string& id, const std::string& profile, const char* password,
               size_t password_len, const std::string& document) {
  SigRcpSsfInfo* rec = nullptr;
  ASSERT_EQ(SsfNEWSigRcpSsfInfo(id.data(), static_cast<SsfInt>(id.size()), nullptr, 0,
                                profile.data(), static_cast<SsfInt>(profile.size()), password,
                                static_cast<SsfInt>(password_len), 28, &rec),
            0);
  SigRcpSsfInformationList list = nullptr;
  ASSERT_EQ(SsfINSSigRcpSsfInfo(rec, &list), 0);
  unsigned char* out = nullptr;
  SsfInt out_len = 0;
  const SsfInt rc =
      SsfSign("PKCS7", 5, "SHA1", 4, 1, 0, reinterpret_cast<const unsigned char*>(document.data()),
              static_cast<SsfInt>(document.size()), list, &out, &out_len);
  SsfDELSsfOctetstring(&out, &out_len);
  SsfDELSigRcpSsfInfoList(&list);
  ASSERT_EQ(rc, 0);
}

// How often each needle occurs in the writable private mappings of this
// process, read through /proc/self/mem; empty when they cannot be read. The
// read buffer is a mapping of its own and is left out.
std::vector<int> count_in_memory(const std::vector<Needle>& needles) {
  std::vector<int> counts(needles.size(), 0);
  size_t longest = 1;
  for (const Needle& x : needles) longest = std::max(longest, x.masked.size());
  struct Range {
    uintptr_t start, end;
  };
  std::vector<Range> ranges;
  {
    FILE* maps = fopen("/proc/self/maps", "r");
    if (maps == nullptr) return {};
    char line[512];
    while (fgets(line, sizeof line, maps) != nullptr) {
      unsigned long start = 0, end = 0;
      char perms[8] = "";
      if (sscanf(line, "%lx-%lx %7s", &start, &end, perms) == 3 && strcmp(perms, "rw-p") == 0)
        ranges.push_back({start, end});
    }
    fclose(maps);
  }
  const size_t kChunk = 1 << 20;
  auto* buf = static_cast<unsigned char*>(
      mmap(nullptr, kChunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  if (buf == MAP_FAILED) return {};
  const uintptr_t own_start = reinterpret_cast<uintptr_t>(buf), own_end = own_start + kChunk;
  const int mem = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  if (mem < 0) {
    munmap(buf, kChunk);
    return {};
  }
  // Each piece counts the matches that start in its first part; the rest
  // is read again at the head of the next piece.
  auto scan = [&](uintptr_t from, uintptr_t to) {
    for (uintptr_t at = from; at < to;) {
      const size_t want = std::min<uintptr_t>(kChunk, to - at);
      const ssize_t got = pread(mem, buf, want, static_cast<off_t>(at));
      if (got <= 0) {
        at = (at | 4095) + 1;  // an unreadable page
        continue;
      }
      const size_t n = static_cast<size_t>(got);
      const bool more = at + n < to && n > longest;
      const size_t owned = more ? n - (longest - 1) : n;
      for (size_t k = 0; k < needles.size(); ++k) {
        const std::vector<unsigned char>& m = needles[k].masked;
        const unsigned char first = m[0] ^ kMask;
        for (size_t i = 0; i < owned && i + m.size() <= n; ++i) {
          const void* hit = memchr(buf + i, first, n - m.size() + 1 - i);
          if (hit == nullptr) break;
          i = static_cast<size_t>(static_cast<const unsigned char*>(hit) - buf);
          if (i >= owned) break;
          size_t j = 1;
          while (j < m.size() && (buf[i + j] ^ kMask) == m[j]) ++j;
          if (j == m.size()) ++counts[k];
        }
      }
      at += owned;
    }
  };
  for (const Range& r : ranges) {
    if (own_end <= r.start || own_start >= r.end) {
      scan(r.start, r.end);
    } else {
      if (r.start < own_start) scan(r.start, own_start);
      if (own_end < r.end) scan(own_end, r.end);
    }
  }
  close(mem);
  munmap(buf, kChunk);
  return counts;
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
constexpr MaskedText kHokSecret("Hk%7qZ!");
// The head is long enough that the allocator's own words in a freed block
// do not reach the tail.
constexpr MaskedText kRecordPassword("Rec0rd-Password-Head-Part\0Rec0rd-Tail-Behind-The-Nul");
constexpr size_t kRecordHeadLen = 25;
constexpr char kSnils[] = "123-456-789 01";
// The password of the PKCS#12 files of the test data.
constexpr MaskedText kP12Password("P\xc3\xa4sswort-1");

enum class Call {
  kProxiedTimeStamp,
  kProxiedOcsp,
  kOcspThroughTunnel,
  kGostPemSignature,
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
    {"Pkcs12Signature", Call::kPkcs12Signature},
    {"HokRequests", Call::kHokRequests},
    {"RecordPasswordWithNul", Call::kRecordPasswordWithNul},
};

// A minimal OCSPResponse: status unauthorized.
const std::string kOcspAnswer("\x30\x03\x0a\x01\x06", 5);

class SecretsMemory : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override {
#ifdef ORVEL_TEST_ASAN
    GTEST_SKIP() << "shadow memory and the quarantine of freed blocks";
#endif
  }

  // Writes the configuration (secrets put in from their masked form, the
  // buffer wiped) and starts the library.
  void start(const std::string& before, const unsigned char* secret = nullptr, size_t n = 0,
             const std::string& after = "") {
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
    close(fd);
    setenv("DIR_LIBRARY", dir_.path().c_str(), 1);
    ASSERT_EQ(init_lib(), 0);
  }

  std::string proxy_config(int proxy_port) const {
    return "[proxy]\nproxy_url = http://127.0.0.1:" + std::to_string(proxy_port) +
           "\nproxy_login_pwd = ";
  }

  // Needles of the proxy credential: the settings keep it, never its Base64.
  void proxy_needles() {
    needles_.push_back(masked_needle("plain", kProxyCredential.b, kProxyCredential.size(), 1));
    needles_.push_back(base64_needle(kProxyCredential.b, kProxyCredential.size(), 0));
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
    needles_.push_back(needle("key DER", der.data(), static_cast<size_t>(m), 0));
    OPENSSL_cleanse(der.data(), der.size());
    OPENSSL_cleanse(b64.data(), b64.size());
    OPENSSL_cleanse(text.data(), text.size());
    ASSERT_GE(needles_.size(), 4u);
  }

  TempDir dir_;
  std::vector<Needle> needles_;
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
      start("[cades]\ntsp_server = http://127.0.0.1:9/tsa\n" + proxy_config(services->port(0)),
            kProxyCredential.b, kProxyCredential.size(), "\n");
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
    case Call::kGostPemSignature: {
      start("");
      signer = make_gost_party(keys, "Memory Signer", "gost12-256", nullptr);
      ASSERT_TRUE(signer.cert);
      input = wrap_data("the signed document");
      // The key in the certificate's file: both readers of PEM files meet it.
      sh("cat '" + signer.cert_pem + "' '" + signer.key_pem + "' > '" + keys.file("both.pem") +
         "'");
      profile = "certfile=" + keys.file("both.pem");
      once = [&] { sign_once(signer.sha1_id, profile, nullptr, 0, input); };
      key_file_needles(signer.key_pem);
      break;
    }
    case Call::kPkcs12Signature: {
      start("");
      const std::string data = data_dir() + "/pkcs12/";
      {
        orvel::BioPtr bio(BIO_new_file((data + "user.pem").c_str(), "r"));
        orvel::X509Ptr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
        ASSERT_TRUE(cert);
        input = sha1_id_of(cert.get());
      }
      profile = data + "aes_sha256.p12";
      const std::string doc = wrap_data("the signed document");
      once = [&, doc] {
        with_plain(kP12Password.b, kP12Password.size(),
                   [&](const char* p, size_t n) { sign_once(input, profile, p, n, doc); });
      };
      needles_.push_back(masked_needle("password", kP12Password.b, kP12Password.size(), 0));
      key_file_needles(data + "user.key");
      break;
    }
    case Call::kHokRequests: {
      orvel::EvpPkeyPtr key = make_rsa_key(1024);
      hok_cert = make_cert(key.get(), "Hok Memory", 21);
      const std::string pem = pki::to_pem(hok_cert.get());
      services = std::make_unique<ChildServices>([pem] {
        auto* hok = new FakeHok();
        hok->set_owner_answer(FakeHok::ok(FakeHok::fingerprints_body({"fp-memory"})));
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
  for (int i = 0; i < 10; ++i) {
    once();
    if (HasFatalFailure()) return;
  }
  // A text this test holds once, found once: the search sees the heap.
  constexpr MaskedText kCanary("canary of the memory search 5e1f");
  needles_.push_back(masked_needle("canary", kCanary.b, kCanary.size(), 1));
  std::vector<char> canary(kCanary.size());
  for (size_t i = 0; i < canary.size(); ++i) canary[i] = static_cast<char>(kCanary.b[i] ^ kMask);
  const std::vector<int> counts = count_in_memory(needles_);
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
