// CRL download over file, http, ftp and ldap URLs, and the parsing of what
// comes back (DER, bare Base64).
#include "crl_download.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "crl_test_env.h"
#include "test_pki_builder.h"
#include "test_servers.h"

namespace orvel_test {
namespace {

using pki::Authority;

class CrlDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::make_unique<Authority>(Authority::root());
    pki::CrlOptions o;
    // One revoked entry, so the served CRL has a non-empty revocation list.
    o.revoked.push_back({nullptr, 4242, -3600});
    crl_ = root_->crl(o);
  }
  // DER of the fixture CRL, rebuilt on each call; it is both the file content served and the
  // reference that downloads are compared with.
  std::string der() const { return pki::crl_to_der(crl_.get()); }
  // True when the downloaded CRL is the one served.
  bool same_crl(X509_CRL* got) const {
    // X509_CRL_cmp only orders CRLs by issuer name, so the DER comparison is what makes this a
    // byte-for-byte match with the served CRL.
    return got != nullptr && X509_CRL_cmp(got, crl_.get()) == 0 && pki::crl_to_der(got) == der();
  }

  // Collects the library's trace lines, which the tests search for the branch each download took.
  TraceLog log_;
  // Directory that both file URLs and the loopback servers serve from.
  TempDir www_;
  std::unique_ptr<Authority> root_;
  orvel::X509CrlPtr crl_;
};

TEST_F(CrlDownload, FileUrlDerPemBodyAndBareBase64WithoutFinalLineFeed) {
  write_file(www_.file("a.crl"), der());
  write_file(www_.file("b.b64"), pki::crl_to_bare_base64(crl_.get()));
  write_file(www_.file("c.b64"), pki::crl_to_bare_base64(crl_.get(), false));
  for (const char* f : {"a.crl", "b.b64", "c.b64"}) {
    // The same download_crl path handles all three files, so its format detection alone must tell
    // DER from Base64 here.
    orvel::X509CrlPtr got(download_crl(("file://" + www_.file(f)).c_str()));
    EXPECT_TRUE(same_crl(got.get())) << f;
  }
  // The log is read after the loop, so each of the two format messages only has to appear for some
  // of the three files.
  std::string log = log_.text();
  EXPECT_NE(log.find("download_crl() : crl is DER-encoded"), std::string::npos);
  EXPECT_NE(log.find("download_crl() : crl is Base64-encoded"), std::string::npos);
}

TEST_F(CrlDownload, PemWithHeaderLinesAndEmptyFilesAreRefused) {
  write_file(www_.file("full.pem"), pki::crl_to_pem(crl_.get()));
  write_file(www_.file("empty.crl"), "");
  // A PEM file starts with '-', which is neither a DER tag nor a Base64 character, so the format
  // check rejects it before any parsing.
  EXPECT_EQ(download_crl(("file://" + www_.file("full.pem")).c_str()), nullptr);
  EXPECT_TRUE(log_.contains("download_crl() : unknown format: data[ 0 ] = 0x2d (-)"));
  // An empty file is read without error, but zero bytes cannot be parsed as a CRL, so the failure
  // comes from parsing, not from the transfer.
  EXPECT_EQ(download_crl(("file://" + www_.file("empty.crl")).c_str()), nullptr);
  EXPECT_TRUE(log_.contains("download_crl() : failed to parse CRL"));
  // A missing file fails inside curl; libcurl's file protocol reports it with code 37, which the
  // trace quotes.
  EXPECT_EQ(download_crl(("file://" + www_.file("missing.crl")).c_str()), nullptr);
  EXPECT_TRUE(log_.contains("InstallCRLFromServer() failed:"));
  EXPECT_TRUE(log_.contains("InstallCRLFromServer() 10 : curl_easy_perform() failed, code = 37"));
  // A FIFO (a certificate may name any file URL) is refused as a file that
  // does not open, without waiting for a writer.
  ASSERT_EQ(mkfifo(www_.file("fifo.crl").c_str(), 0600), 0);
  const AlarmGuard alarm_guard(60);
  char* data = nullptr;
  int length = 0;
  // Called directly, InstallCRLFromServer returns the curl code itself and leaves the out buffer
  // null when nothing was read.
  EXPECT_EQ(InstallCRLFromServer(("file://" + www_.file("fifo.crl")).c_str(), &data, &length), 37);
  EXPECT_EQ(data, nullptr);
}

TEST_F(CrlDownload, TruncatedDerIsRefused) {
  std::string d = der();
  // Half of the DER still begins with the SEQUENCE tag, so it is taken as DER and fails only in
  // d2i_X509_CRL_bio.
  write_file(www_.file("cut.crl"), d.substr(0, d.size() / 2));
  EXPECT_EQ(download_crl(("file://" + www_.file("cut.crl")).c_str()), nullptr);
  EXPECT_TRUE(log_.contains("download_crl() : d2i_X509_CRL_bio() failed"));
}

TEST_F(CrlDownload, HttpServesDerAndBase64And404AndEmptyBody) {
  write_file(www_.file("root.crl"), der());
  write_file(www_.file("root.b64"), pki::crl_to_bare_base64(crl_.get(), false));
  write_file(www_.file("empty.crl"), "");
  HttpServer http(www_.path());
  orvel::X509CrlPtr a(download_crl(http.url("root.crl").c_str()));
  EXPECT_TRUE(same_crl(a.get()));
  orvel::X509CrlPtr b(download_crl(http.url("root.b64").c_str()));
  EXPECT_TRUE(same_crl(b.get()));
  // A 404 becomes libcurl code 22, the code for an HTTP error status, rather than an empty body
  // being handed to the parser.
  EXPECT_EQ(download_crl(http.url("nothing-here.crl").c_str()), nullptr);
  EXPECT_TRUE(log_.contains("InstallCRLFromServer() 10 : curl_easy_perform() failed, code = 22"));
  // An empty body is a successful transfer, so it fails later, at parsing.
  EXPECT_EQ(download_crl(http.url("empty.crl").c_str()), nullptr);
  EXPECT_TRUE(log_.contains("download_crl() : failed to parse CRL"));
}

// A download that grows past the cap is cancelled with an ERROR line; one
// of exactly the cap's size still arrives.
TEST_F(CrlDownload, DownloadAboveTheCapIsCancelled) {
  write_file(www_.file("root.crl"), der());
  HttpServer http(www_.path());
  // With the cap one byte below the CRL's size, the write callback refuses the body part way
  // through.
  set_crl_max_bytes_for_tests(der().size() - 1);
  EXPECT_EQ(download_crl(http.url("root.crl").c_str()), nullptr);
  EXPECT_TRUE(log_.contains("WriteMemoryCallback() : CRL larger than " +
                            std::to_string(der().size() - 1) + " bytes, download cancelled"));
  // A cap equal to the size lets the download through, so the limit is inclusive.
  set_crl_max_bytes_for_tests(der().size());
  orvel::X509CrlPtr got(download_crl(http.url("root.crl").c_str()));
  EXPECT_TRUE(same_crl(got.get()));
  // The cap is process-wide state; setting it back to 0 keeps it from reaching later tests.
  set_crl_max_bytes_for_tests(0);
}

TEST_F(CrlDownload, UnreachableServerFailsQuickly) {
  // Nothing listens on this port, so the connection is refused at once (libcurl code 7) instead of
  // waiting for a timeout.
  int port = free_port();
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/root.crl";
  EXPECT_EQ(download_crl(url.c_str()), nullptr);
  EXPECT_TRUE(log_.contains("curl_easy_perform() failed, code = 7"));
}

TEST_F(CrlDownload, FtpServesDer) {
  write_file(www_.file("root.crl"), der());
  FtpServer ftp(www_.path());
  orvel::X509CrlPtr a(download_crl(ftp.url("root.crl").c_str()));
  EXPECT_TRUE(same_crl(a.get()));
  // A missing FTP file yields null, as over http and file.
  EXPECT_EQ(download_crl(ftp.url("missing.crl").c_str()), nullptr);
}

TEST_F(CrlDownload, LdapBinaryAttributeInBothForms) {
  // The CRL is accepted under the attribute name with and without the ";binary" option.
  for (const char* attr : {"certificateRevocationList;binary", "certificateRevocationList"}) {
    FakeLdapServer ldap(attr, der());
    orvel::X509CrlPtr got(download_crl(ldap.url().c_str()));
    EXPECT_TRUE(same_crl(got.get())) << attr;
    // One search per download: the client does not retry or search a second time.
    EXPECT_EQ(ldap.searches(), 1) << attr;
  }
  EXPECT_TRUE(log_.contains("InstallCRLFromServer(): crl_length = "));
  // A printable value (Base64 text stored as such) comes as "name: value".
  std::string b64 = pki::crl_to_bare_base64(crl_.get(), false);
  std::string one_line;
  // The value is put on one line, since the LDAP text form carries it as a single "name: value"
  // line.
  for (char c : b64)
    if (c != '\n') one_line += c;
  FakeLdapServer text_ldap("certificateRevocationList", one_line);
  char* data = nullptr;
  int len = 0;
  // InstallCRLFromServer returns 0 and the attribute text as it was served; the buffer is malloc'd
  // and the caller frees it.
  ASSERT_EQ(InstallCRLFromServer(text_ldap.url().c_str(), &data, &len), 0);
  EXPECT_EQ(std::string(data, len), one_line);
  free(data);
  // download_crl then decodes the same text as bare Base64.
  orvel::X509CrlPtr got(download_crl(text_ldap.url().c_str()));
  EXPECT_TRUE(same_crl(got.get()));
}

TEST_F(CrlDownload, LdapAnswerWithoutCrlAttributeIsRefused) {
  FakeLdapServer ldap("description", "no crl here");
  char* data = nullptr;
  int len = 0;
  // An answer with no CRL attribute gives -1, not a curl code, and no buffer.
  EXPECT_EQ(InstallCRLFromServer(ldap.url().c_str(), &data, &len), -1);
  EXPECT_EQ(data, nullptr);
  EXPECT_TRUE(log_.contains("InstallCRLFromServer() 11 : couldn't parse server response"));
}

TEST_F(CrlDownload, ListFollowsProtocolOrderThenUrlOrder) {
  write_file(www_.file("root.crl"), der());
  HttpServer http(www_.path());
  std::string file_url = "file://" + www_.file("root.crl");
  std::string dead_http = "http://127.0.0.1:" + std::to_string(free_port()) + "/root.crl";
  // The ftp URL is never tried in these cases, since "ftp" is not among the protocols asked for.
  TextList urls({"ftp://127.0.0.1:1/none.crl", dead_http, file_url, http.url("root.crl")});

  {  // http first: the dead server fails, the live one answers.
    TextList protos({"http", "file"});
    // Protocols are tried in the order given, and URLs in list order within each, so dead_http
    // fails before the live http URL answers.
    orvel::X509CrlPtr got(download_crl_from_list(urls.get(), protos.get()));
    EXPECT_TRUE(same_crl(got.get()));
    std::string log = log_.text();
    EXPECT_NE(log.find("download_crl_from_list() : can't download CRL from " + dead_http),
              std::string::npos);
    EXPECT_NE(log.find("download_crl_from_list() : downloading CRL from " + http.url("root.crl") +
                       " ..."),
              std::string::npos);
    // The search stops at the first CRL obtained, so the file URL, whose protocol comes later in
    // the list, is never tried.
    EXPECT_EQ(log.find("downloading CRL from " + file_url), std::string::npos);
  }
  {  // A protocol nothing matches, an empty and a null list download nothing.
    TextList protos({"ldap"});
    // No URL uses ldap, so nothing is tried and the result is null.
    EXPECT_EQ(download_crl_from_list(urls.get(), protos.get()), nullptr);
    TextList none({});
    EXPECT_EQ(download_crl_from_list(urls.get(), none.get()), nullptr);
    EXPECT_EQ(download_crl_from_list(urls.get(), nullptr), nullptr);
  }
  {  // Schemes compare without regard to case, but need "://".
    TextList upper({"FILE://" + www_.file("root.crl"), "filex://nothing"});
    TextList protos({"file"});
    orvel::X509CrlPtr got(download_crl_from_list(upper.get(), protos.get()));
    EXPECT_TRUE(same_crl(got.get()));
  }
}

}  // namespace
}  // namespace orvel_test
