// make_time_stamp and ssf_verify_TS against `openssl ts -reply` and an
// in-process authority on loopback: the request bytes and fields, the
// service URL by digest, failing services, rejection texts, imprints over
// other data, the authority's chain and trust, GOST imprints, and the
// revocation material of the authority's intermediate CAs.
#include <gcrypt.h>
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ts.h>

#include <chrono>

#include "codes.h"
#include "net_conn.h"
#include "settings.h"
#include "tsp_client.h"
#include "test_pki.h"
#include "tsp_test_env.h"

namespace orvel_test {
namespace {

using TsReqPtr = std::unique_ptr<TS_REQ, orvel::Free<TS_REQ, TS_REQ_free>>;
using TsRespPtr = std::unique_ptr<TS_RESP, orvel::Free<TS_RESP, TS_RESP_free>>;

class TspClient : public ::testing::Test {
 protected:
  void TearDown() override {
    tsp_server = nullptr;
    tsp_server_2012 = nullptr;
  }
  struct Stamp {
    int code = 0;
    orvel::Asn1OctetStringPtr token;
    orvel::X509Ptr tsa;
    orvel::Asn1TimePtr gen_time;
  };
  Stamp stamp(int kind, const std::string& data, const EVP_MD* md, X509_STORE* store) {
    Stamp s;
    ASN1_OCTET_STRING* token = nullptr;
    X509* tsa = nullptr;
    ASN1_GENERALIZEDTIME* gen_time = nullptr;
    s.code = make_time_stamp(kind, &token, reinterpret_cast<const unsigned char*>(data.data()),
                             static_cast<int>(data.size()), md, store, &tsa, &gen_time);
    s.token.reset(token);
    s.tsa.reset(tsa);
    s.gen_time.reset(gen_time);
    return s;
  }
  void use(const std::string& url) {
    url_ = url;
    tsp_server = url_.data();
  }

  StartedLibrary lib_;
  TsaPki tsa_;
  std::string url_;
};

orvel::Asn1OctetStringPtr octets(const std::string& s) {
  orvel::Asn1OctetStringPtr os(ASN1_OCTET_STRING_new());
  ASN1_OCTET_STRING_set(os.get(), reinterpret_cast<const unsigned char*>(s.data()),
                        static_cast<int>(s.size()));
  return os;
}

// A time-stamp request with the SHA-256 imprint of data.
std::string sha256_request(const std::string& data) {
  TsReqPtr req(TS_REQ_new());
  TS_REQ_set_version(req.get(), 1);
  TS_MSG_IMPRINT* mi = TS_MSG_IMPRINT_new();
  X509_ALGOR* alg = X509_ALGOR_new();
  X509_ALGOR_set0(alg, OBJ_nid2obj(NID_sha256), V_ASN1_UNDEF, nullptr);
  TS_MSG_IMPRINT_set_algo(mi, alg);
  X509_ALGOR_free(alg);
  unsigned char h[32];
  EVP_Digest(data.data(), data.size(), h, nullptr, EVP_sha256(), nullptr);
  TS_MSG_IMPRINT_set_msg(mi, h, 32);
  TS_REQ_set_msg_imprint(req.get(), mi);
  TS_MSG_IMPRINT_free(mi);
  TS_REQ_set_cert_req(req.get(), 1);
  unsigned char* der = nullptr;
  const int len = i2d_TS_REQ(req.get(), &der);
  const std::string request(reinterpret_cast<char*>(der), static_cast<size_t>(len));
  OPENSSL_free(der);
  return request;
}

orvel::Pkcs7Ptr token_of(const std::string& reply) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(reply.data());
  TsRespPtr resp(d2i_TS_RESP(nullptr, &p, static_cast<long>(reply.size())));
  return orvel::Pkcs7Ptr(resp ? PKCS7_dup(TS_RESP_get_token(resp.get())) : nullptr);
}

TEST_F(TspClient, EscStampFromOpensslTsaAndItsRequest) {
  TsaServer server(tsa_.pki().dir().path(), tsa_.config());
  use(server.url());
  auto store = tsa_.pki().store();
  const std::string data = "the signature value being stamped";
  Stamp s = stamp(TS_KIND_ESC, data, EVP_sha256(), store.get());
  ASSERT_EQ(s.code, 0) << lib_.log();
  ASSERT_TRUE(s.token && s.tsa && s.gen_time);
  EXPECT_EQ(X509_cmp(s.tsa.get(), tsa_.tsa_cert()), 0);
  EXPECT_LE(std::abs(ASN1_TIME_cmp_time_t(s.gen_time.get(), time(nullptr))), 1);

  ASSERT_EQ(server.requests().size(), 1u);
  const std::string body = http_body(server.requests()[0]);
  EXPECT_EQ(server.requests()[0],
            "POST /tsa HTTP/1.0\r\nContent-type: application/timestamp-query\r\nHost: 127.0.0.1\r\n"
            "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(body.data());
  TsReqPtr req(d2i_TS_REQ(nullptr, &p, static_cast<long>(body.size())));
  ASSERT_TRUE(req);
  EXPECT_EQ(TS_REQ_get_version(req.get()), 1);
  EXPECT_EQ(TS_REQ_get_cert_req(req.get()), 1);
  EXPECT_EQ(TS_REQ_get_nonce(req.get()), nullptr);
  EXPECT_EQ(TS_REQ_get_policy_id(req.get()), nullptr);
  EXPECT_EQ(TS_REQ_get_ext_count(req.get()), 0);
  TS_MSG_IMPRINT* mi = TS_REQ_get_msg_imprint(req.get());
  X509_ALGOR* alg = TS_MSG_IMPRINT_get_algo(mi);
  EXPECT_EQ(OBJ_obj2nid(alg->algorithm), NID_sha256);
  EXPECT_EQ(alg->parameter, nullptr);  // parameters absent
  std::string expect(32, '\0');
  gcry_md_hash_buffer(GCRY_MD_SHA256, expect.data(), data.data(), data.size());
  const ASN1_OCTET_STRING* msg = TS_MSG_IMPRINT_get_msg(mi);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(msg->data), static_cast<size_t>(msg->length)),
            expect);

  // The stored token: valid over its data, not over other data, not
  // without the root, not at a time before the authority existed.
  auto d = octets(data);
  auto other = octets("other data");
  ASN1_GENERALIZEDTIME* gt = nullptr;
  EXPECT_EQ(ssf_verify_TS(s.token.get(), d.get(), store.get(), TS_KIND_ESC, &gt, nullptr, nullptr),
            0);
  ASSERT_NE(gt, nullptr);
  EXPECT_EQ(ASN1_STRING_cmp(gt, s.gen_time.get()), 0);
  ASN1_GENERALIZEDTIME_free(gt);
  EXPECT_EQ(ssf_verify_TS(s.token.get(), nullptr, store.get(), TS_KIND_ESC, nullptr, nullptr,
                          nullptr),
            0);
  EXPECT_EQ(ssf_verify_TS(s.token.get(), other.get(), store.get(), TS_KIND_ESC, nullptr, nullptr,
                          nullptr),
            SSF_RC_NO_ESC_TIMESTAMP);
  EXPECT_EQ(ssf_verify_TS(s.token.get(), other.get(), store.get(), TS_KIND_ARCHIVE, nullptr,
                          nullptr, nullptr),
            SSF_RC_NO_ARCHIVE_TIMESTAMP);
  orvel::X509StorePtr empty(X509_STORE_new());
  EXPECT_EQ(ssf_verify_TS(s.token.get(), d.get(), empty.get(), TS_KIND_SIGNATURE, nullptr, nullptr,
                          nullptr),
            SSF_RC_NO_SIGNATURE_TIMESTAMP);
  auto early = gentime(time(nullptr) - 3 * pki::kDay);
  EXPECT_EQ(ssf_verify_TS(s.token.get(), d.get(), store.get(), TS_KIND_ESC, nullptr, nullptr,
                          early.get()),
            SSF_RC_NO_ESC_TIMESTAMP);
  // A trusted list without the root: the authority is not trusted.
  orvel::X509StackPtr trusted(sk_X509_new_null());
  EXPECT_EQ(ssf_verify_TS(s.token.get(), d.get(), store.get(), TS_KIND_ESC, nullptr,
                          trusted.get(), nullptr),
            SSF_RC_TSP_UNTRUSTED);
  X509_up_ref(tsa_.pki().root().cert());
  sk_X509_push(trusted.get(), tsa_.pki().root().cert());
  EXPECT_EQ(ssf_verify_TS(s.token.get(), d.get(), store.get(), TS_KIND_ESC, nullptr,
                          trusted.get(), nullptr),
            0);
  // Damaged tokens.
  auto junk = octets("junk");
  EXPECT_EQ(ssf_verify_TS(junk.get(), d.get(), store.get(), TS_KIND_ESC, nullptr, nullptr, nullptr),
            -1);
  std::string cut(reinterpret_cast<const char*>(s.token->data),
                  static_cast<size_t>(s.token->length) / 2);
  auto half = octets(cut);
  EXPECT_EQ(ssf_verify_TS(half.get(), d.get(), store.get(), TS_KIND_ESC, nullptr, nullptr, nullptr),
            -1);
  EXPECT_EQ(ssf_verify_TS(s.token.get(), d.get(), store.get(), 7, nullptr, nullptr, nullptr),
            SSF_API_CRYPTO_FAILED);
}

TEST_F(TspClient, RequestThroughProxyWithCredentials) {
  TsaServer server(tsa_.pki().dir().path(), tsa_.config());
  // The user information of the URL is the service's: the proxy's request
  // target goes without it.
  use("http://tspuser:TspSecret9@" + server.url().substr(7));
  const int tsa_port = std::stoi(server.url().substr(17));
  RecordingHttpServer proxy([&](const std::string& r) { return relay(tsa_port, r); });
  const std::string proxy_port_text = std::to_string(proxy.port());
  proxy_host = strdup("127.0.0.1");
  proxy_port = strdup(proxy_port_text.c_str());
  proxy_login_pwd = strdup("Aladdin:open sesame");
  auto store = tsa_.pki().store();
  EXPECT_EQ(stamp(TS_KIND_ESC, "data", EVP_sha256(), store.get()).code, 0) << lib_.log();
  ASSERT_EQ(proxy.requests().size(), 1u);
  const std::string body = http_body(proxy.requests()[0]);
  EXPECT_EQ(proxy.requests()[0],
            "POST " + server.url() + " HTTP/1.0\r\nContent-type: application/timestamp-query\r\n"
            "Host: 127.0.0.1\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\nProxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\nConnection: close\r\n\r\n" +
            body);
  free(proxy_host);
  free(proxy_port);
  free(proxy_login_pwd);
  proxy_host = proxy_port = proxy_login_pwd = nullptr;
}

TEST_F(TspClient, ServiceUrlByDigestAndFailingServices) {
  orvel::net::set_timeouts_for_tests(2000, 300);
  auto store = tsa_.pki().store();
  const EVP_MD* gost256 = EVP_get_digestbyname("md_gost12_256");
  ASSERT_NE(gost256, nullptr);
  EXPECT_EQ(stamp(TS_KIND_ESC, "x", EVP_sha256(), store.get()).code, SSF_RC_TSP_URL_MISSING);
  use("http://127.0.0.1:1/tsa");
  // The GOST R 34.11-2012 digests ask tsp_server_2012 only.
  EXPECT_EQ(stamp(TS_KIND_ESC, "x", gost256, store.get()).code, SSF_RC_TSP_URL_MISSING);
  EXPECT_TRUE(lib_.logged("'tsp_server' is not specified"));
  use("http://127.0.0.1:port/");
  EXPECT_EQ(stamp(TS_KIND_ESC, "x", EVP_sha256(), store.get()).code, SSF_RC_TSP_URL_INVALID);
  use("http://127.0.0.1:" + std::to_string(free_port()) + "/");
  EXPECT_EQ(stamp(TS_KIND_ESC, "x", EVP_sha256(), store.get()).code, SSF_RC_TSP_UNREACHABLE);
  for (const std::string& answer :
       {std::string("HTTP/1.0 404 Not Found\r\n\r\n"), http_ok("application/timestamp-reply", "xx"),
        std::string("HTTP/1.0 200 OK\r\n"), RecordingHttpServer::silent()}) {
    RecordingHttpServer server([&](const std::string&) { return answer; });
    use(server.url("/"));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(stamp(TS_KIND_ESC, "x", EVP_sha256(), store.get()).code, SSF_RC_TSP_BAD_RESPONSE);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  }
  orvel::net::set_timeouts_for_tests(0, 0);
}

// An https service must present a chain to the CA file that names it: a
// self-signed certificate or one for another address is a service not
// reached, with the verification error in the trace.
TEST_F(TspClient, HttpsServiceMustBeVerified) {
  pki::CertOptions for_us, for_other;
  for_us.subject = for_other.subject = "CN=127.0.0.1,O=Orvel Test,C=RU";
  for_us.extensions = {{NID_subject_alt_name, "IP:127.0.0.1"}};
  for_other.extensions = {{NID_subject_alt_name, "IP:127.0.0.2"}};
  const pki::Authority rogue = pki::Authority::root("CN=127.0.0.1,O=Rogue,C=RU", for_us);
  const pki::Issued good = tsa_.pki().root().issue(for_us);
  const pki::Issued other = tsa_.pki().root().issue(for_other);
  struct Case {
    X509* cert;
    EVP_PKEY* key;
    int code;
    int verify_error;
  };
  const Case cases[] = {
      {rogue.cert(), rogue.key(), SSF_RC_TSP_UNREACHABLE, X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT},
      {other.cert.get(), other.key.get(), SSF_RC_TSP_UNREACHABLE, X509_V_ERR_IP_ADDRESS_MISMATCH},
      {good.cert.get(), good.key.get(), 0, X509_V_OK},
  };
  std::string ca_file = tsa_.pki().root_pem();
  CA_FILE = ca_file.data();
  auto store = tsa_.pki().store();
  for (const Case& c : cases) {
    RecordingHttpServer server(
        [&](const std::string& req) {
          return http_ok("application/timestamp-reply",
                         tsa_reply(http_body(req), tsa_.tsa_cert(), tsa_.tsa_key(), nullptr,
                                   nullptr));
        },
        c.cert, c.key);
    use(server.url("/tsa"));
    EXPECT_EQ(stamp(TS_KIND_ESC, "x", EVP_sha256(), store.get()).code, c.code) << lib_.log();
    if (c.code == 0) {
      EXPECT_EQ(server.requests().size(), 1u);
    } else {
      EXPECT_TRUE(server.requests().empty());
      EXPECT_TRUE(lib_.logged(std::string("tls_handshake() : certificate of '127.0.0.1' not "
                                          "verified: ") +
                              X509_verify_cert_error_string(c.verify_error)))
          << lib_.log();
    }
  }
  CA_FILE = nullptr;
}

// A service that sends its answer a byte at a time is cut off when the
// exchange's deadline passes, however steadily the bytes come.
TEST_F(TspClient, TricklingServiceIsCutOffAtTheDeadline) {
  orvel::net::set_timeouts_for_tests(2000, 1500);
  RecordingHttpServer server([](const std::string&) {
    return http_ok("application/timestamp-reply", std::string(4096, '0'));
  });
  server.trickle(50);
  use(server.url("/"));
  auto store = tsa_.pki().store();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(stamp(TS_KIND_ESC, "x", EVP_sha256(), store.get()).code, SSF_RC_TSP_BAD_RESPONSE);
  const auto spent = std::chrono::steady_clock::now() - start;
  EXPECT_GE(spent, std::chrono::milliseconds(1400));
  EXPECT_LT(spent, std::chrono::seconds(5));
  EXPECT_TRUE(lib_.logged("read_all() : the exchange with the service did not end within 1500 ms"))
      << lib_.log();
  orvel::net::set_timeouts_for_tests(0, 0);
}

TEST_F(TspClient, RejectionIsReportedWithTheServicesTexts) {
  TsaServer server(tsa_.pki().dir().path(), tsa_.config());
  use(server.url());
  auto store = tsa_.pki().store();
  // The service takes no MD5 imprints.
  EXPECT_EQ(stamp(TS_KIND_ESC, "x", EVP_md5(), store.get()).code, SSF_RC_TSP_BAD_RESPONSE);
  EXPECT_TRUE(lib_.logged("response has status '02'")) << lib_.log();
  EXPECT_TRUE(lib_.logged("status code: rejection, status text: "));
  EXPECT_TRUE(lib_.logged("failure codes: badAlg"));
}

TEST_F(TspClient, StatusTexts) {
  TsRespPtr resp(TS_RESP_new());
  TS_STATUS_INFO* info = TS_STATUS_INFO_new();
  TS_STATUS_INFO_set_status(info, 1);
  TS_RESP_set_status_info(resp.get(), info);
  TS_STATUS_INFO_free(info);
  EXPECT_EQ(SSF_TS_check_status_info(resp.get()), 1);

  struct Case {
    int status;
    std::vector<std::string> texts;
    std::vector<int> bits;
    std::string expect;
  };
  const Case cases[] = {
      {3, {"busy", "try later"}, {TS_INFO_BAD_REQUEST, TS_INFO_SYSTEM_FAILURE},
       "status code: waiting, status text: busy/try later, failure codes: badRequest,systemFailure"},
      {2, {}, {}, "status code: rejection, status text: unspecified, failure codes: unspecified"},
      {9, {"x"}, {TS_INFO_ADD_INFO_NOT_AVAILABLE},
       "status code: unknown code, status text: x, failure codes: addInfoNotAvailable"},
  };
  for (const Case& c : cases) {
    // The toolkit offers no setters for texts and failure bits: build the
    // status in DER.
    TS_STATUS_INFO* si = TS_STATUS_INFO_new();
    TS_STATUS_INFO_set_status(si, c.status);
    unsigned char* der = nullptr;
    int len = i2d_TS_STATUS_INFO(si, &der);
    TS_STATUS_INFO_free(si);
    std::string status(reinterpret_cast<char*>(der), static_cast<size_t>(len));
    OPENSSL_free(der);
    std::string inner = status.substr(2);  // the INTEGER
    if (!c.texts.empty()) {
      std::string seq;
      for (const std::string& t : c.texts) seq += std::string("\x0c") + char(t.size()) + t;
      inner += std::string("\x30") + char(seq.size()) + seq;
    }
    if (!c.bits.empty()) {
      unsigned char bytes[4] = {0, 0, 0, 0};
      for (int b : c.bits) bytes[b / 8] |= static_cast<unsigned char>(0x80 >> (b % 8));
      inner += std::string("\x03\x05\x00", 3) + std::string(reinterpret_cast<char*>(bytes), 4);
    }
    const std::string full = std::string("\x30") + char(inner.size()) + inner;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(full.data());
    TS_STATUS_INFO* parsed = d2i_TS_STATUS_INFO(nullptr, &p, static_cast<long>(full.size()));
    ASSERT_NE(parsed, nullptr) << c.expect;
    TS_RESP_set_status_info(resp.get(), parsed);
    TS_STATUS_INFO_free(parsed);
    ERR_clear_error();
    EXPECT_EQ(SSF_TS_check_status_info(resp.get()), 0);
    const char* data = nullptr;
    int flags = 0;
    ERR_peek_last_error_all(nullptr, nullptr, nullptr, &data, &flags);
    EXPECT_EQ(std::string(data ? data : ""), c.expect);
  }
  ERR_clear_error();
}

TEST_F(TspClient, GostImprintFromInProcessAuthority) {
  gcry_check_version(nullptr);
  const EVP_MD* gost256 = EVP_get_digestbyname("md_gost12_256");
  ASSERT_NE(gost256, nullptr);
  RecordingHttpServer server([&](const std::string& req) {
    const std::string resp =
        tsa_reply(http_body(req), tsa_.tsa_cert(), tsa_.tsa_key(), nullptr, gost256);
    return http_ok("application/timestamp-reply", resp);
  });
  std::string url2012 = server.url("/2012");
  use("http://127.0.0.1:1/not-this-one");
  tsp_server_2012 = url2012.data();
  auto store = tsa_.pki().store();
  const std::string data(1000, 'g');
  Stamp s = stamp(TS_KIND_ESC, data, gost256, store.get());
  ASSERT_EQ(s.code, 0) << lib_.log();
  const unsigned char* p = s.token->data;
  orvel::Pkcs7Ptr p7(d2i_PKCS7(nullptr, &p, s.token->length));
  ASSERT_TRUE(p7);
  orvel::TsTstInfoPtr tst(PKCS7_to_TS_TST_INFO(p7.get()));
  ASSERT_TRUE(tst);
  TS_MSG_IMPRINT* mi = TS_TST_INFO_get_msg_imprint(tst.get());
  char oid[64] = {};
  OBJ_obj2txt(oid, sizeof oid, TS_MSG_IMPRINT_get_algo(mi)->algorithm, 1);
  EXPECT_STREQ(oid, "1.2.643.7.1.1.2.2");
  std::string expect(32, '\0');
  gcry_md_hash_buffer(GCRY_MD_STRIBOG256, expect.data(), data.data(), data.size());
  const ASN1_OCTET_STRING* msg = TS_MSG_IMPRINT_get_msg(mi);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(msg->data), static_cast<size_t>(msg->length)),
            expect);
  EXPECT_TRUE(lib_.logged("tsp_url = '" + url2012 + "'"));
}

TEST_F(TspClient, AuthorityChainRevocationMaterial) {
  // Two certificates (authority and root): nothing is added.
  const std::string request = sha256_request("stamped");
  auto store = tsa_.pki().store();
  auto direct = token_of(tsa_reply(request, tsa_.tsa_cert(), tsa_.tsa_key(), nullptr, nullptr));
  ASSERT_TRUE(direct);
  EXPECT_EQ(AddTimestampRevocationValues(direct.get(), tsa_.tsa_cert(), store.get(), EVP_sha256()),
            0);
  PKCS7_SIGNER_INFO* si = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(direct.get()), 0);
  EXPECT_EQ(PKCS7_get_attribute(si, NID_id_smime_aa_ets_revocationValues), nullptr);
  EXPECT_TRUE(lib_.logged("no intermediate CA found in TSA certificate chain"));

  // An authority below an intermediate CA that the root's CRL revokes.
  const std::string crl_path = tsa_.pki().dir().file("root.crl");
  pki::CertOptions io;
  io.crl_urls = {"file://" + crl_path};
  pki::Authority mid = tsa_.pki().root().intermediate("CN=Orvel Test TSA CA,O=Orvel Test,C=RU", io);
  pki::CrlOptions crl_opts;
  crl_opts.revoked.push_back({mid.cert()});
  auto crl = tsa_.pki().root().crl(crl_opts);
  write_file(crl_path, pki::crl_to_der(crl.get()));
  pki::CertOptions o;
  o.subject = "CN=Orvel Test TSA 2,O=Orvel Test,C=RU";
  o.key_usage = "critical,digitalSignature";
  o.extensions = {{NID_ext_key_usage, "critical,timeStamping"}};
  pki::Issued tsa2 = mid.issue(o);
  orvel::X509StackPtr chain(sk_X509_new_null());
  X509_up_ref(mid.cert());
  sk_X509_push(chain.get(), mid.cert());
  auto deep = token_of(tsa_reply(request, tsa2.cert.get(), tsa2.key.get(), chain.get(), nullptr));
  ASSERT_TRUE(deep);
  EXPECT_EQ(AddTimestampRevocationValues(deep.get(), tsa2.cert.get(), store.get(), EVP_sha256()),
            SSF_RC_TSP_UNTRUSTED);
  EXPECT_TRUE(lib_.logged("check_for_revocation #1 failed"));
  // Missing pieces and an authority the store cannot chain.
  EXPECT_EQ(AddTimestampRevocationValues(deep.get(), nullptr, store.get(), EVP_sha256()),
            SSF_RC_TSP_BAD_RESPONSE);
  orvel::X509StorePtr empty(X509_STORE_new());
  EXPECT_EQ(AddTimestampRevocationValues(deep.get(), tsa2.cert.get(), empty.get(), EVP_sha256()),
            SSF_RC_TSP_UNTRUSTED);
}

// A token signed by a look-alike of the authority (same issuer name and
// serial number, another key, under a look-alike root) that carries the
// real authority in its certificates and the look-alikes in certValues,
// made unreadable for the strict parse by a trailing NULL: the chain that
// is checked against the trusted roots is the real authority's, so the
// signature must be the real authority's as well.
TEST_F(TspClient, LookAlikeInTheValuesCannotSignForTheAuthority) {
  const std::string data = "stamped by a look-alike";
  pki::Authority fake_root = pki::Authority::root();
  pki::CertOptions o;
  o.subject = "CN=Orvel Test TSA,O=Orvel Test,C=RU";
  o.serial = ASN1_INTEGER_get(X509_get0_serialNumber(tsa_.tsa_cert()));
  o.key_usage = "critical,digitalSignature";
  o.extensions = {{NID_ext_key_usage, "critical,timeStamping"}};
  pki::Issued fake = fake_root.issue(o);
  orvel::Pkcs7Ptr token =
      token_of(tsa_reply(sha256_request(data), fake.cert.get(), fake.key.get(), nullptr, nullptr));
  ASSERT_TRUE(token);
  STACK_OF(X509)* certs = token->d.sign->cert;
  while (sk_X509_num(certs) > 0) X509_free(sk_X509_pop(certs));
  ASSERT_EQ(PKCS7_add_certificate(token.get(), tsa_.tsa_cert()), 1);
  const Bytes values = tlv(0x30, cat({der_of_cert(fake.cert.get()),
                                      der_of_cert(fake_root.cert()), Bytes{0x05, 0x00}}));
  ASN1_STRING* seq = ASN1_STRING_new();
  ASN1_STRING_set(seq, values.data(), static_cast<int>(values.size()));
  PKCS7_SIGNER_INFO* si = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(token.get()), 0);
  ASSERT_EQ(PKCS7_add_attribute(si, NID_id_smime_aa_ets_certValues, V_ASN1_SEQUENCE, seq), 1);
  const Bytes der = to_der(token.get(), i2d_PKCS7);
  auto octets_token = octets(std::string(der.begin(), der.end()));
  auto d = octets(data);
  auto store = tsa_.pki().store();
  orvel::X509StackPtr trusted(sk_X509_new_null());
  X509_up_ref(tsa_.pki().root().cert());
  sk_X509_push(trusted.get(), tsa_.pki().root().cert());
  EXPECT_EQ(ssf_verify_TS(octets_token.get(), d.get(), store.get(), TS_KIND_ESC, nullptr,
                          trusted.get(), nullptr),
            SSF_RC_NO_ESC_TIMESTAMP)
      << lib_.log();
  EXPECT_TRUE(lib_.logged("ssf_verify_TS_token() 10 : SSF_TS_RESP_verify_token() failed"));
}

}  // namespace
}  // namespace orvel_test
