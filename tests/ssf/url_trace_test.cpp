// Every trace line of the clients that names a configured URL, its host or
// port: each row reaches its line with a URL that carries user information,
// and neither that line nor any other (error dumps included) shows a byte
// run of it.
#include <gtest/gtest.h>
#include <openssl/ocsp.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cert_check.h"
#include "config.h"
#include "crl_download.h"
#include "crl_test_env.h"
#include "hok_client.h"
#include "hok_test_env.h"
#include "keys_test_env.h"
#include "net_conn.h"
#include "ocsp_client.h"
#include "settings.h"
#include "startup.h"
#include "test_ocsp_tsa.h"
#include "test_pki_builder.h"
#include "test_servers.h"
#include "tsp_client.h"

namespace orvel_test {
namespace {

constexpr char kSnils[] = "123-456-789 01";

// Sets a text setting for one row and restores it afterwards.
class Use {
 public:
  Use(char** setting, const char* value) : setting_(setting), old_(*setting) {
    *setting = value ? strdup(value) : nullptr;
  }
  ~Use() {
    free(*setting_);
    *setting_ = old_;
  }
  Use(const Use&) = delete;
  Use& operator=(const Use&) = delete;

 private:
  char** setting_;
  char* old_;
};

// The proxy of the configuration below: its authority does not read as
// host[:port], so neither its host nor its port is shown.
constexpr char kProxyUrl[] = "http://PxUsr:PxPw";

void stamp() {
  orvel::X509StorePtr store(X509_STORE_new());
  ASN1_OCTET_STRING* token = nullptr;
  make_time_stamp(TS_KIND_ESC, &token, reinterpret_cast<const unsigned char*>("x"), 1, EVP_sha256(),
                  store.get(), nullptr, nullptr);
  ASN1_OCTET_STRING_free(token);
}

void stamp_at(const std::string& url, const char* proxy = nullptr) {
  Use host(&proxy_host, proxy);
  Use tsp(&tsp_server, url.c_str());
  stamp();
}

// Through a proxy of its own: the proxy URL, and its host and port as start-up
// splits them.
void stamp_via(const std::string& url, const char* proxy) {
  Use purl(&proxy_url, proxy);
  char* host = nullptr;
  char* port = nullptr;
  split_proxy_url(proxy, &host, &port);
  Use phost(&proxy_host, host);
  Use pport(&proxy_port, port);
  free(host);
  free(port);
  Use tsp(&tsp_server, url.c_str());
  stamp();
}

void ask_ocsp(const std::string& url, const char* proxy = nullptr) {
  Use host(&proxy_host, proxy);
  std::unique_ptr<OCSP_REQUEST, orvel::Free<OCSP_REQUEST, OCSP_REQUEST_free>> req(
      OCSP_REQUEST_new());
  OCSP_RESPONSE* resp = nullptr;
  get_OCSP_response(req.get(), url.c_str(), &resp);
  OCSP_RESPONSE_free(resp);
}

void ask_hok(const std::string& urls) {
  use_hok_urls(urls);
  char* run = nullptr;
  hok_get_fingerprint_by_snils(kSnils, &run);
  OPENSSL_free(run);
  X509* cert = nullptr;
  hok_get_cert_by_fingerprint("aa", &cert);
  X509_free(cert);
}

// A certificate checked against the CRL of the default URL only.
void check_crl_at(const std::string& url) {
  static const pki::Authority root = pki::Authority::root();
  static const TempDir dir;
  write_file(dir.file("ca.pem"), pki::to_pem(root.cert()));
  Use ca(&CA_FILE, dir.file("ca.pem").c_str());
  Use crl(&default_crl_url, url.c_str());
  use_only_default_crl_url = 1;
  const pki::Issued leaf = root.issue({});
  IsCertificateValid(leaf.cert.get(), 0, 1, nullptr);
  use_only_default_crl_url = 0;
}

void download_from_list(const std::string& url) {
  TextList urls({url});
  TextList http({"http"});
  X509_CRL_free(download_crl_from_list(urls.get(), http.get(), nullptr));
}

}  // namespace

TEST(UrlTrace, NoLineShowsTheUserInformation) {
  StartedLibrary lib(
      "[cades]\n"
      "tsp_server = http://SuA:SpA@127.0.0.1:1/tsp\n"
      "tsp_server_2012 = http:/SuB:SpB@127.0.0.1:1/tsp\n"
      "ocsp_server = u:SpC@127.0.0.1:1/ocsp?from=http://ca.example/\n"
      "default_crl_url = http://SuCa:SpCa,SpCb:/SpCc@127.0.0.1:1/a.crl\n"
      "[proxy]\n"
      "proxy_url = " +
      std::string(kProxyUrl) + "\n");
  debug_mode = 0;
  orvel::net::set_timeouts_for_tests(2000, 2000);
  // Services that answer with an error page.
  RecordingHttpServer refusing(
      [](const std::string&) { return std::string("HTTP/1.0 404 Not Found\r\n\r\n"); });
  const std::string port = std::to_string(refusing.port());
  const pki::Authority tls_root = pki::Authority::root();
  RecordingHttpServer untrusted([](const std::string&) { return std::string(); }, tls_root.cert(),
                                tls_root.key());
  const std::string tls_port = std::to_string(untrusted.port());
  Use no_proxy(&proxy_host, nullptr);  // rows that want one set it

  const struct Row {
    std::string line;
    std::vector<std::string> secrets;
    std::function<void()> run;
  } kRows[] = {
      {"init_lib() : TSP server: 'http://<credentials>@127.0.0.1:1/tsp'", {"SuA", "SpA"}, [] {}},
      {"init_lib() : TSP 2012 server: 'http:/<credentials>@127.0.0.1:1/tsp'",
       {"SuB", "SpB"},
       [] {}},
      {"init_lib() : OCSP server: '<credentials>@127.0.0.1:1/ocsp?from=http://ca.example/'",
       {"SpC"},
       [] {}},
      // Only hok:hok_urls is a list: a ',' does not cut another URL.
      {"init_lib() : default_crl_url is 'http://<credentials>@127.0.0.1:1/a.crl'",
       {"SuCa", "SpCa", "SpCb", "SpCc"},
       [] {}},
      {"init_lib() : 'proxy:proxy_url' is: host = '<credentials>', port = '<credentials>'",
       {"PxUsr", "PxPw"},
       [] {}},
      {"set_tsp_server() : tsp_server is now 'http://<credentials>@127.0.0.1:1/'",
       {"SuD", "SpD"},
       [] { set_tsp_server("http://SuD:SpD@127.0.0.1:1/"); }},
      {"set_ocsp_server() : ocsp_server is now 'http://<credentials>@127.0.0.1:1/'",
       {"SuE", "SpE"},
       [] { set_ocsp_server("http://SuE:SpE@127.0.0.1:1/"); }},
      // Time-stamp client.
      {"tsp_url = 'http://<credentials>@127.0.0.1:1/tsp'",
       {"SuF", "SpF"},
       [] { stamp_at("http://SuF:SpF@127.0.0.1:1/tsp"); }},
      {"make_time_stamp() 2 : OCSP_parse_url( 'http://<credentials>@127.0.0.1:1/' ) failed",
       {"SuG", "SpG"},
       [] { stamp_at("http://SuG:SpG/x@127.0.0.1:1/"); }},
      {"tsp_url = 'http://<credentials>@127.0.0.1:1/tsq'",
       {"SuCd", "SpCd", "SpCe", "SpCf"},
       [] { stamp_at("http://SuCd:SpCd,SpCe:/SpCf@127.0.0.1:1/tsq"); }},
      // A URL without user information has its error entries written whole:
      // nothing of the row before may still be in the queue.
      {"make_time_stamp() 4 : BIO_do_connect( host = '127.0.0.1', port = '1' ) failed",
       {},
       [] { stamp_at("http://127.0.0.1:1/"); }},
      {"make_time_stamp() 3 : connection set-up for 'http://<credentials>@127.0.0.1:1/' failed",
       {"SuH", "SpH"},
       [] { stamp_at("http://SuH:SpH@127.0.0.1:1/", "a:b:c"); }},
      // The user information ends at the last '@' of the authority.
      {"make_time_stamp() 4 : BIO_do_connect( host = '127.0.0.1', port = '2' ) failed",
       {"SuI", "SpI"},
       [] { stamp_at("http://SuI:SpI@SpI@127.0.0.1:2/"); }},
      {"make_time_stamp() 4 : BIO_do_connect( host = '<credentials>', port = '<credentials>' )",
       {"PxUsr", "PxPw"},
       [] { stamp_at("http://127.0.0.1:1/", "PxUsr"); }},
      // A proxy whose authority does not read as host[:port], refused: the
      // toolkit's entries quote its host and port.
      {"make_time_stamp() 4 : BIO_do_connect( host = '<credentials>', port = '<credentials>' )",
       {"127.0.0.77"},
       [] { stamp_via("http://127.0.0.1:1/", "http://127.0.0.77:+2"); }},
      // Read as user information up to the last '@' (one parser does), the
      // host is not shown, nor in the toolkit's entries of the refused connect.
      {"make_time_stamp() 4 : BIO_do_connect( host = '<credentials>', port = '<credentials>' )",
       {"localhost", "SpAA"},
       [] { stamp_at("http://localhost:7/SpAA@127.0.0.1:1/"); }},
      {"tls_handshake() : certificate of '<credentials>' not verified",
       {"localhost", "SpAB"},
       [&] { stamp_at("https://localhost:" + tls_port + "/SpAB@127.0.0.1:1/"); }},
      {"make_time_stamp() 5 : my_TS_sendreq_bio( 'http://<credentials>@127.0.0.1:" + port +
           "/' ) failed",
       {"SuJ", "SpJ"},
       [&] { stamp_at("http://SuJ:SpJ@127.0.0.1:" + port + "/"); }},
      // OCSP client.
      {"get_OCSP_response() 1 : OCSP_parse_url( 'http://<credentials>@127.0.0.1:1/' ) failed",
       {"SuK", "SpK"},
       [] { ask_ocsp("http://SuK:SpK/x@127.0.0.1:1/"); }},
      {"get_OCSP_response() : using proxy '<credentials>'",
       {"PxUsr", "PxPw"},
       [] { ask_ocsp("http://127.0.0.1:1/", "PxUsr"); }},
      {"get_OCSP_response() 3 : connection set-up for 'http://<credentials>@127.0.0.1:1/' failed",
       {"SuL", "SpL"},
       [] { ask_ocsp("http://SuL:SpL@127.0.0.1:1/", "a:b:c"); }},
      {"get_OCSP_response() 4 : BIO_do_connect( host = '127.0.0.1', port = '2' ) failed",
       {"SuM", "SpM"},
       [] { ask_ocsp("http://SuM:SpM@SpM@127.0.0.1:2/"); }},
      {"get_OCSP_response() 4 : BIO_do_connect( host = '<credentials>', port = '<credentials>' )",
       {"PxUsr", "PxPw"},
       [] { ask_ocsp("http://127.0.0.1:1/", "PxUsr"); }},
      {"get_OCSP_response() 4 : BIO_do_connect( host = '<credentials>', port = '<credentials>' )",
       {"localhost", "SpAC"},
       [] { ask_ocsp("http://localhost:7/SpAC@127.0.0.1:1/"); }},
      {"get_OCSP_response() 8 : my_OCSP_sendreq_bio( 'http://<credentials>@127.0.0.1:" + port +
           "/' ) failed",
       {"SuN", "SpN"},
       [&] { ask_ocsp("http://SuN:SpN@127.0.0.1:" + port + "/"); }},
      // CRL download.
      {"check_for_revocation() : trying to download CRL from default URL: "
       "'http:/<credentials>@127.0.0.1:1/a.crl'",
       {"SuO", "SpO"},
       [] { check_crl_at("http:/SuO:SpO@127.0.0.1:1/a.crl"); }},
      {"check_for_revocation() 3.1 : downloading the crl failed for default URL: "
       "'<credentials>@127.0.0.1:1/a.crl'",
       {"SuP", "SpP"},
       [] { check_crl_at("SuP:SpP@127.0.0.1:1/a.crl"); }},
      {"InstallCRLFromServer() : 'http://<credentials>@127.0.0.1:1/b.crl'",
       {"SuQ", "SpQ"},
       [] { check_crl_at("http://SuQ:SpQ@127.0.0.1:1/b.crl"); }},
      {"download_crl_from_list() : downloading CRL from http://<credentials>@127.0.0.1:1/c.crl ...",
       {"SuR", "SpR"},
       [] { download_from_list("http://SuR:Sp/R@127.0.0.1:1/c.crl"); }},
      {"download_crl_from_list() : can't download CRL from http://<credentials>@127.0.0.1:1/d.crl",
       {"SuS", "SpS"},
       [] { download_from_list("http://SuS:Sp#S@127.0.0.1:1/d.crl"); }},
      // Directory client.
      {"get_hok_resp() 2 : OCSP_parse_url( 'http://<credentials>' ) failed",
       {"SuT", "SpT"},
       [] { ask_hok("http://SuT:SpTa,SpTb@127.0.0.1:1/"); }},
      {"hok_get_fingerprint_by_snils() 3 : get_hok_resp( url = 'http://<credentials>', snils = ",
       {"SuU", "SpU"},
       [] { ask_hok("http://SuU:SpUa,SpUb@127.0.0.1:1/"); }},
      {"hok_get_cert_by_fingerprint() 3 : get_hok_resp( url = '<credentials>@127.0.0.1:1/', ",
       {"SuV", "SpV"},
       [] { ask_hok("http://SuV:SpVa,SpVb@127.0.0.1:1/"); }},
      {"get_hok_resp() 4 : BIO_do_connect( host = '127.0.0.1', port = '2' ) failed",
       {"SuW", "SpW"},
       [] { ask_hok("http://SuW:SpW@SpW@127.0.0.1:2/"); }},
      // The toolkit's entries of a refused connect name its host and port.
      {"get_hok_resp() 4 : BIO_do_connect( host = '<credentials>', port = '<credentials>' )",
       {"localhost", "SpZ"},
       [] { ask_hok("http://localhost:7,SpZ@127.0.0.1:1/"); }},
      {"get_hok_resp() 5 : send_and_recv_hok_resp( 'http://<credentials>@127.0.0.1:" + port +
           "/' ) failed",
       {"SuX", "SpX"},
       [&] { ask_hok("http://SuX:SpX@127.0.0.1:" + port + "/"); }},
      {"tls_handshake() : certificate of '<credentials>' not verified",
       {"SpY"},
       [&] { ask_hok("https://127.0.0.1:" + tls_port + ",SpY@127.0.0.1:1/"); }},
  };
  for (const Row& r : kRows) r.run();
  orvel::net::set_timeouts_for_tests(0, 0);
  const std::string log = lib.log();
  for (const Row& r : kRows) {
    EXPECT_NE(log.find(r.line), std::string::npos) << r.line;
    for (const std::string& s : r.secrets) EXPECT_EQ(log.find(s), std::string::npos) << s;
  }
}

}  // namespace orvel_test
