// Start-up scenarios, each in a process of its own with its own
// configuration directory.
#include "startup.h"

#include <gtest/gtest.h>
#include <openssl/objects.h>
#include <openssl/provider.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "cades_oids.h"
#include "config.h"
#include "file_swap.h"
#include "list.h"
#include "log.h"
#include "orvel_ssf.h"
#include "settings.h"
#include "test_util.h"

using orvel_test::read_file;
using orvel_test::TempDir;
using orvel_test::write_file;

namespace {

// A configuration directory with the given file content; the trace log is
// written inside it unless the content says otherwise.
struct Config {
  explicit Config(const std::string& body, bool with_log_dir = true) {
    std::string text = body;
    if (with_log_dir) text = "[common]\nlog_dir = " + dir.path() + "\n" + body;
    write_file(dir.file("orvel-ssf-server.cfg"), text);
    setenv("DIR_LIBRARY", dir.path().c_str(), 1);
  }
  std::string log() const { return read_file(dir.file("orvel-ssf-server.log")); }
  TempDir dir;
};

bool contains(const std::string& text, const std::string& what) {
  return text.find(what) != std::string::npos;
}

std::vector<std::string> entries(const list_head* l) {
  std::vector<std::string> out;
  for (list_node* n = list_first_it(l); n != nullptr; n = list_next_it(n))
    out.emplace_back(static_cast<const char*>(list_get_element(n)));
  return out;
}

}  // namespace

TEST(Startup, DefaultsAndReportLines) {
  Config c("");
  ASSERT_EQ(init_lib(), 0);
  EXPECT_EQ(library_is_inited, 1);
  EXPECT_EQ(check_chain, 0);
  EXPECT_EQ(check_crl, 0);
  EXPECT_EQ(proto_list, nullptr);
  EXPECT_EQ(max_tsp_ocsp_diff, 60);
  EXPECT_EQ(max_ocsp_age, 0);
  EXPECT_STREQ(server_encoding, "UTF-8");
  EXPECT_STREQ(local_encoding, "UTF-8");
  EXPECT_EQ(tsp_server, nullptr);
  EXPECT_EQ(debug_mode, 0);
  const std::string log = c.log();
  EXPECT_TRUE(contains(
      log, "init_lib(): Revision info: 'Revision number: 647 Repository URL: ssf/trunk'\n"));
  EXPECT_TRUE(
      contains(log, "init_lib(): Version info: 'Orvel-SSF Server Linux Version 1.14.0.647;"));
  EXPECT_TRUE(contains(log, "config_dir = '" + c.dir.path() + "'\n"));
  EXPECT_TRUE(contains(log, "config_file = '" + c.dir.file("orvel-ssf-server.cfg") + "'\n"));
  EXPECT_TRUE(contains(log,
                       "init_lib(): BREKSSL revision info: 'Revision number: 1278 Repository URL: "
                       "brekssl/branches/1.0.2h'\n"));
  EXPECT_TRUE(contains(log,
                       "init_lib(): libiconv revision info: 'Revision number: 30, Repository URL: "
                       "libiconv_cmake/trunk'\n"));
  EXPECT_TRUE(contains(
      log,
      "init_lib() 5 : 'common:cert_check_options' parameter not found\n"
      "init_lib() 6 : Certificate check options :\n"
      "init_lib() : \tEnd certificate validity\n"
      "init_lib() 7 : 'common:ca_file' parameter not found\n"
      "init_lib() 9 : 'cades:tsp_server' parameter not found, default TSP server will be used\n"
      "init_lib() 9.1 : 'cades:tsp_server_2012' parameter not found, default TSP server will be "
      "used\n"
      "init_lib() 10 : 'cades:ocsp_server' parameter not found, default OCSP server will be used\n"
      "init_lib() 12 : 'common:use_profile_timestamp' parameter not found\n"
      "init_lib() : use_profile_timestamp is 'off'\n"
      "init_lib() 14 : 'common:default_password' parameter not found\n"
      "init_lib() : default_password NOT used\n"
      "init_lib() : local encoding is 'UTF-8'\n"
      "init_lib() 15 : 'common:server_encoding' parameter not found\n"
      "init_lib() : server_encoding is 'UTF-8'\n"));
  EXPECT_TRUE(contains(log,
                       "init_lib() 20 : 'common:default_verify_name' parameter not found\n"
                       "init_lib() : default_verify_name is NOT USED\n"
                       "init_lib() 21 : 'cades:max_tsp_ocsp_diff' parameter not found\n"
                       "init_lib() : max_tsp_ocsp_diff = 60\n"
                       "init_lib() 22 : 'cades:default_crl_url' parameter not found\n"
                       "init_lib() : default_crl_url is NOT USED\n"
                       "init_lib() 22.1 : 'cades:default_crl_url_2012' parameter not found\n"
                       "init_lib() : default_crl_url_2012 is NOT USED\n"));
  EXPECT_TRUE(contains(log,
                       "init_lib() 25 : 'proxy:proxy_url' parameter not found\n"
                       "init_lib() : proxy is NOT USED\n"
                       "init_lib() 26 : 'proxy:proxy_login_pwd' parameter not found\n"
                       "init_lib() : proxy_login_pwd is NOT USED\n"));
  EXPECT_TRUE(
      contains(log,
               "init_lib() 34 : 'common:verify_use_sha1_id' parameter not found\n"
               "init_lib() 35 : 'cades:max_ocsp_age' parameter not found\n"
               "init_lib() 36 : 'common:use_profile_password_encryption' parameter not found\n"
               "init_lib() : use_profile_password_encryption is 'off'\n"));
  // The toolkit: the legacy provider beside the default one; the CAdES
  // identifiers known by their OIDs.
  EXPECT_EQ(OSSL_PROVIDER_available(nullptr, "legacy"), 1);
  EXPECT_EQ(OSSL_PROVIDER_available(nullptr, "default"), 1);
  EXPECT_EQ(g_nNID_id_smime_aa_ets_SigCertV2, NID_id_smime_aa_signingCertificateV2);
  EXPECT_EQ(g_nNID_id_smime_aa_ets_ArchTsV2, OBJ_txt2nid("1.2.840.113549.1.9.16.2.48"));
  EXPECT_NE(g_nNID_id_smime_aa_ets_ArchTsV2, NID_undef);
  EXPECT_STREQ(OBJ_nid2sn(g_nNID_id_smime_aa_ets_ArchTsV2), "id-smime-aa-ets-archiveTimestampV2");
  EXPECT_TRUE(
      contains(log,
               "SSF_register_additional_OIDS() registering OID 1.2.840.113549.1.9.16.2.48 ...\n"
               "SSF_register_additional_OIDS() : OK\n"));
  EXPECT_TRUE(contains(log, "SSF_register_additional_OIDS() : g_nNID_id_smime_aa_ets_SigCertV2 = " +
                                std::to_string(NID_id_smime_aa_signingCertificateV2) + "\n"));
}

TEST(Startup, EverySettingRead) {
  Config c(
      "write_log = yes\n"
      "cert_check_options = check_chain,check_crl\n"
      "ca_file = /etc/ca.pem\n"
      "crl_protocols = http ldap file\n"
      "use_profile_timestamp = yes\n"
      "default_password = pw\n"
      "server_encoding = CP1251\n"
      "use_heapdump = yes\n"
      "debug_mode = yes\n"
      "default_verify_name = Verifier\n"
      "password_caching = yes\n"
      "verify_use_signing_time = yes\n"
      "verify_use_sha1_id = yes\n"
      "use_profile_password_encryption = yes\n"
      "[cades]\n"
      "tsp_server = http://tsp/\n"
      "tsp_server_2012 = http://tsp2012/\n"
      "ocsp_server = http://ocsp/\n"
      "max_tsp_ocsp_diff = 120\n"
      "default_crl_url = http://crl/a.crl\n"
      "default_crl_url_2012 = http://crluser:Crl-Pw-8@crl/b.crl\n"
      "use_only_default_crl_url = yes\n"
      "disable_ocsp_issuer_check = yes\n"
      "disable_cades_crl_using = yes\n"
      "max_ocsp_age = -30x\n"
      "[proxy]\n"
      "proxy_url = http://px-user:Px/Pw@proxy.example:3128\n"
      "proxy_login_pwd = user:topsecret\n"
      "[HOK]\n"
      "hok_urls = http://a,http://b\n"
      "hok_login = login\n"
      "hok_password = hokpass\n");
  ASSERT_EQ(init_lib(), 0);
  EXPECT_EQ(check_chain, 1);
  EXPECT_EQ(check_crl, 1);
  EXPECT_STREQ(CA_FILE, "/etc/ca.pem");
  EXPECT_EQ(entries(proto_list), (std::vector<std::string>{"http", "ldap", "file"}));
  EXPECT_STREQ(tsp_server, "http://tsp/");
  EXPECT_STREQ(tsp_server_2012, "http://tsp2012/");
  EXPECT_STREQ(ocsp_server, "http://ocsp/");
  EXPECT_EQ(use_profile_timestamp, 1);
  EXPECT_STREQ(default_password, "pw");
  EXPECT_STREQ(server_encoding, "CP1251");
  EXPECT_EQ(use_heapdump, 1);
  EXPECT_EQ(debug_mode, 1);
  EXPECT_STREQ(default_verify_name, "Verifier");
  EXPECT_EQ(max_tsp_ocsp_diff, 120);
  EXPECT_STREQ(default_crl_url, "http://crl/a.crl");
  EXPECT_STREQ(default_crl_url_2012, "http://crluser:Crl-Pw-8@crl/b.crl");
  EXPECT_EQ(password_caching, 1);
  EXPECT_EQ(use_only_default_crl_url, 1);
  EXPECT_STREQ(proxy_host, "proxy.example");
  EXPECT_STREQ(proxy_port, "3128");
  EXPECT_STREQ(proxy_login_pwd, "user:topsecret");
  EXPECT_EQ(disable_ocsp_issuer_check, 1);
  EXPECT_EQ(verify_use_signing_time, 1);
  EXPECT_EQ(disable_cades_crl_using, 1);
  EXPECT_STREQ(hok_urls, "http://a,http://b");
  EXPECT_STREQ(hok_login, "login");
  EXPECT_STREQ(hok_password, "hokpass");
  EXPECT_EQ(verify_use_sha1_id, 1);
  EXPECT_EQ(max_ocsp_age, -30);
  EXPECT_EQ(use_profile_password_encryption, 1);
  const std::string log = c.log();
  EXPECT_TRUE(contains(log,
                       "init_lib() 6 : Certificate check options :\n"
                       "init_lib() : \tEnd certificate validity\n"
                       "init_lib() : \tCertificate chain validity\n"
                       "init_lib() : \tCRL validity\n"
                       "init_lib() : CA file = '/etc/ca.pem'\n"
                       "init_lib(): supported CRL protocols:\n"
                       "init_lib(): \t1)\t'http'\n"
                       "init_lib(): \t2)\t'ldap'\n"
                       "init_lib(): \t3)\t'file'\n"
                       "init_lib() : TSP server: 'http://tsp/'\n"
                       "init_lib() : TSP 2012 server: 'http://tsp2012/'\n"
                       "init_lib() : OCSP server: 'http://ocsp/'\n"));
  EXPECT_TRUE(contains(log, "init_lib() : default_password used\n"));
  EXPECT_TRUE(contains(log,
                       "init_lib() : '"
                       "proxy:proxy_url' is: host = 'proxy.example', port = '3128'\n"));
  EXPECT_TRUE(contains(log, "init_lib() : proxy_login_pwd is used\n"));
  EXPECT_TRUE(contains(log, "init_lib() : hok_urls is 'http://a,http://b'\n"));
  EXPECT_TRUE(contains(log, "init_lib() : hok_password is set\n"));
  EXPECT_TRUE(contains(log, "init_lib() : max_ocsp_age = -30\n"));
  EXPECT_TRUE(contains(log, "init_lib() : verify_use_sha1_id is 'on'\n"));
  // Secrets stay out of the trace log.
  EXPECT_FALSE(contains(log, "hokpass"));
  EXPECT_FALSE(contains(log, "topsecret"));
  EXPECT_FALSE(contains(log, "px-user"));
  EXPECT_FALSE(contains(log, "Px/Pw"));
  EXPECT_TRUE(
      contains(log, "init_lib() : default_crl_url_2012 is 'http://<credentials>@crl/b.crl'\n"));
  EXPECT_FALSE(contains(log, "Crl-Pw-8"));
  EXPECT_FALSE(contains(log, "= pw"));
}

TEST(Startup, FlagsNeedExactlyLowercaseYes) {
  Config c("debug_mode = Yes\npassword_caching = yes please\nuse_heapdump = YES\n");
  ASSERT_EQ(init_lib(), 0);
  EXPECT_EQ(debug_mode, 0);
  EXPECT_EQ(password_caching, 0);
  EXPECT_EQ(use_heapdump, 0);
}

TEST(Startup, WriteLogNoOpensNoTraceLog) {
  Config c("write_log = no\n");
  ASSERT_EQ(init_lib(), 0);
  EXPECT_EQ(get_log_file(), nullptr);
  EXPECT_EQ(access(c.dir.file("orvel-ssf-server.log").c_str(), F_OK), -1);
}

TEST(Startup, WriteLogTrueAlsoTurnsLoggingOff) {
  Config c("write_log = true\n");
  ASSERT_EQ(init_lib(), 0);
  EXPECT_EQ(get_log_file(), nullptr);
}

TEST(Startup, ServerModeGivesPerProcessFile) {
  Config c("server_mode = yes\n");
  ASSERT_EQ(init_lib(), 0);
  char name[64];
  snprintf(name, sizeof name, "orvel-ssf-server.log_%.8x", static_cast<unsigned>(getpid()));
  EXPECT_EQ(std::string(get_log_file()), c.dir.file(name));
  EXPECT_TRUE(contains(read_file(c.dir.file(name)), "init_lib() : max_tsp_ocsp_diff = 60\n"));
}

TEST(Startup, CheckCrlAloneReadsProtocolsWithEmptyEntries) {
  Config c("cert_check_options = check_crl\ncrl_protocols = http  file\n");
  ASSERT_EQ(init_lib(), 0);
  EXPECT_EQ(check_chain, 0);
  EXPECT_EQ(check_crl, 1);
  EXPECT_EQ(entries(proto_list), (std::vector<std::string>{"http", "", "file"}));
}

TEST(Startup, ProtocolsReadOnlyWithCheckCrl) {
  Config c("cert_check_options = check_chain\ncrl_protocols = http\n");
  ASSERT_EQ(init_lib(), 0);
  EXPECT_EQ(check_chain, 1);
  EXPECT_EQ(check_crl, 0);
  EXPECT_EQ(proto_list, nullptr);
  EXPECT_FALSE(contains(c.log(), "crl_protocols"));
}

TEST(Startup, CheckCrlWithoutProtocols) {
  Config c("cert_check_options = check_crl\n");
  ASSERT_EQ(init_lib(), 0);
  EXPECT_TRUE(contains(c.log(), "init_lib(): 'common:crl_protocols' parameter not found\n"));
}

TEST(Startup, ProxyWithoutSchemeAndWithoutPort) {
  char* host = nullptr;
  char* port = nullptr;
  split_proxy_url("https://h.example:8080", &host, &port);
  EXPECT_STREQ(host, "h.example");
  EXPECT_STREQ(port, "8080");
  free(host);
  free(port);
  split_proxy_url("h.example:8080", &host, &port);
  EXPECT_STREQ(host, "h.example");
  EXPECT_STREQ(port, "8080");
  free(host);
  free(port);
  // Credentials in the URL are no part of host or port, whatever the
  // password holds.
  for (const char* url : {"http://user:Px-Pw@h.example:8080", "http://user:Px/Pw@h.example:8080",
                          "http://user:Px#Pw@h.example:8080", "user:P@x,Pw@h.example:8080"}) {
    split_proxy_url(url, &host, &port);
    EXPECT_STREQ(host, "h.example") << url;
    EXPECT_STREQ(port, "8080") << url;
    free(host);
    free(port);
  }
  split_proxy_url("h.example", &host, &port);
  EXPECT_STREQ(host, "h.example");
  EXPECT_EQ(port, nullptr);
  free(host);

  Config c("[proxy]\nproxy_url = proxy.local\n");
  ASSERT_EQ(init_lib(), 0);
  EXPECT_STREQ(proxy_host, "proxy.local");
  EXPECT_EQ(proxy_port, nullptr);
}

TEST(Startup, DefaultLogDirGivesDoubleSlash) {
  Config c("", false);
  write_file(c.dir.file("orvel-ssf-server.cfg"), "[common]\nwrite_log = yes\n");
  ASSERT_EQ(init_lib(), 0);
  EXPECT_STREQ(get_log_file(), "/tmp//orvel-ssf-server.log");
}

TEST(Startup, MissingConfigFile) {
  TempDir dir;
  setenv("DIR_LIBRARY", dir.path().c_str(), 1);
  ASSERT_EQ(init_lib(), 0);
  EXPECT_STREQ(get_log_file(), "/tmp/orvel-ssf-server.log");
  EXPECT_EQ(max_tsp_ocsp_diff, 60);
  // The default file is shared with other processes: lines may interleave.
  const std::string log = read_file("/tmp/orvel-ssf-server.log");
  EXPECT_TRUE(contains(log, "stat( '" + dir.file("orvel-ssf-server.cfg") +
                                "' ) failed, errno = 2 (No such file or directory)\n"));
  EXPECT_TRUE(contains(log, "qel_get_parameter() : couldn't parse file '" +
                                dir.file("orvel-ssf-server.cfg") + "'\n"));
}

TEST(Startup, ConfigurationThatIsNoRegularFileCountsAsUnloadable) {
  TempDir dir;
  const std::string cfg = dir.file("orvel-ssf-server.cfg");
  ASSERT_EQ(mkfifo(cfg.c_str(), 0600), 0);
  setenv("DIR_LIBRARY", dir.path().c_str(), 1);
  {
    const orvel_test::AlarmGuard alarm_guard(60);  // reading the FIFO would wait for a writer
    ASSERT_EQ(init_lib(), 0);
  }
  EXPECT_STREQ(get_log_file(), "/tmp//orvel-ssf-server.log");
  EXPECT_EQ(max_tsp_ocsp_diff, 60);
  const std::string log = read_file("/tmp//orvel-ssf-server.log");
  EXPECT_TRUE(contains(log, "qel_get_parameter() : couldn't parse file '" + cfg + "'\n"));
  EXPECT_TRUE(
      contains(log, "\nconfig file '" + cfg + "' cannot be loaded: every key takes its default\n"));
}

TEST(Startup, NumbersBeyondIntTakeTheNearestInt) {
  Config c("[cades]\nmax_tsp_ocsp_diff = 99999999999999999999\nmax_ocsp_age = -2147483649\n");
  ASSERT_EQ(init_lib(), 0);
  EXPECT_EQ(max_tsp_ocsp_diff, INT_MAX);
  EXPECT_EQ(max_ocsp_age, INT_MIN);
}

TEST(Startup, NoDirLibrary) {
  unsetenv("DIR_LIBRARY");
  ASSERT_EQ(init_lib(), 0);
  EXPECT_STREQ(get_log_file(), "/tmp/orvel-ssf-server.log");
  EXPECT_EQ(library_is_inited, 1);
  EXPECT_STREQ(server_encoding, "UTF-8");
  const std::string log = read_file("/tmp/orvel-ssf-server.log");
  EXPECT_TRUE(contains(log, "\n'DIR_LIBRARY' environment variable not found\n"));
  EXPECT_TRUE(contains(log, "config_dir = '<NULL>'\n"));
}

TEST(Startup, OverlongDirLibraryIsRefused) {
  setenv("DIR_LIBRARY", std::string(1023, 'd').c_str(), 1);
  EXPECT_NE(qel_get_config_dir(), nullptr);
  setenv("DIR_LIBRARY", std::string(1024, 'd').c_str(), 1);
  EXPECT_EQ(qel_get_config_dir(), nullptr);
  // The trace file is set once: a private one takes start-up's lines. The
  // variable is set, so only its length is reported, not its absence.
  TempDir dir;
  ASSERT_EQ(set_log(dir.file("trace.log").c_str(), "Orvel-SSF", 0), 0);
  ASSERT_EQ(init_lib(), 0);
  const std::string log = read_file(dir.file("trace.log"));
  EXPECT_TRUE(contains(log, "\n'DIR_LIBRARY' is longer than 1023 characters\n"));
  EXPECT_FALSE(contains(log, "'DIR_LIBRARY' environment variable not found"));
  EXPECT_TRUE(contains(log, "config_dir = '<NULL>'\n"));
}

TEST(Startup, SecondCallRepeatsNothing) {
  Config c("");
  ASSERT_EQ(init_lib(), 0);
  const size_t size = c.log().size();
  ASSERT_EQ(init_lib(), 0);
  EXPECT_EQ(c.log().size(), size);
}

TEST(Startup, FailedRegistrationIsRetried) {
  Config c("");
  // A foreign object already holds the short name of the archive time-stamp
  // identifier, under another OID: registration fails.
  ASSERT_NE(OBJ_create("1.3.6.1.4.1.99999.1", "id-smime-aa-ets-archiveTimestampV2", "foreign"),
            NID_undef);
  EXPECT_EQ(init_lib(), -1);
  EXPECT_EQ(library_is_inited, 0);
  std::string log = c.log();
  EXPECT_TRUE(contains(
      log,
      "\nERROR\nSSF_register_additional_OIDS() : OBJ_create( ArchiveTimestampV2OID ) failed\n"));
  EXPECT_TRUE(contains(log, "\nERROR\ninit_lib() 4.1 : SSF_register_additional_OIDS() failed\n"));
  EXPECT_FALSE(contains(log, "cert_check_options"));
  EXPECT_EQ(init_lib(), -1);
  log = c.log();
  size_t runs = 0;
  for (size_t p = log.find("init_lib(): Revision info"); p != std::string::npos;
       p = log.find("init_lib(): Revision info", p + 1))
    ++runs;
  EXPECT_EQ(runs, 2u);
  // One header: the trace log stays on the file opened first.
  EXPECT_EQ(log.find(" Trace file started on ", 100), std::string::npos);
}

TEST(Startup, IniparserMessagesGoToTheTraceLog) {
  Config c("");
  ASSERT_EQ(init_lib(), 0);
  // A line without '=' is quoted by iniparser: only the first line is kept.
  write_file(c.dir.file("bad.cfg"), "[common]\ndefault_password Top-Secret-9\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(qel_get_parameter(c.dir.file("bad.cfg").c_str(), "common:x"), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  const std::string log = c.log();
  EXPECT_TRUE(contains(log, "iniparser: syntax error in " + c.dir.file("bad.cfg")));
  EXPECT_TRUE(
      contains(log, "qel_get_parameter() : couldn't parse file '" + c.dir.file("bad.cfg") + "'\n"));
  EXPECT_FALSE(contains(log, "Top-Secret-9"));
}

TEST(Startup, ParameterLookUp) {
  TempDir dir;
  const std::string file = dir.file("x.cfg");
  write_file(file, "[Common]\nKey = " + std::string(1000, 'v') + "\nother = b\n");
  const char* v = qel_get_parameter(file.c_str(), "COMMON:key");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(std::string(v), std::string(1000, 'v'));
  EXPECT_STREQ(qel_get_parameter(file.c_str(), "common:other"), "b");
  EXPECT_EQ(qel_get_parameter(file.c_str(), "common:absent"), nullptr);
  EXPECT_STREQ(qel_get_default_log_dir(), "/tmp/");
  // What the configuration reference says loads and what does not.
  const std::string nuls(2000, '\0');
  enum Put { kWritten, kFifo, kFifoAfterCheck };
  const struct {
    std::string text;
    bool loadable;
    Put put = kWritten;
  } kRows[] = {
      {"#" + std::string(1021, 'c') + "\n", true},  // 1022 characters
      {"#" + std::string(1022, 'c') + "\n", false},
      {"[common]\nkey = a" + nuls.substr(0, 1) + "b\nother = b\n", false},
      {"[common]\nx" + nuls.substr(0, 1) + "y\nkey = a\n", true},  // "x" is skipped
      {"[common]\nkey a\n", false},
      {nuls, true},
      // No FIFO is waited on, also one that replaces the file once checked:
      // the file that was checked is read.
      {"", false, kFifo},
      {"[common]\nkey = a\n", true, kFifoAfterCheck},
      {"[common]\nkey = a\n" + nuls, true},
  };
  const std::string fifo = dir.file("fifo");
  for (const auto& r : kRows) {
    unlink(file.c_str());
    if (r.put == kFifo) {
      ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    } else {
      write_file(file, r.text);
    }
    std::optional<orvel_test::SwapAfterCheck> swap;
    if (r.put == kFifoAfterCheck) {
      ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
      swap.emplace(file, fifo);
    }
    const orvel_test::AlarmGuard alarm_guard(60);
    EXPECT_EQ(qel_config_loadable(file.c_str()), r.loadable) << r.text.size();
    EXPECT_EQ(swap && swap->swapped(), r.put == kFifoAfterCheck) << r.text.size();
  }
  EXPECT_STREQ(qel_get_parameter(file.c_str(), "common:key"), "a");
}

TEST(Startup, ParseProtocols) {
  list_head* l = list_create();
  EXPECT_EQ(ParseProtocols(nullptr, "http"), -1);
  EXPECT_EQ(ParseProtocols(l, nullptr), -1);
  EXPECT_EQ(ParseProtocols(l, ""), 1);
  EXPECT_EQ(ParseProtocols(l, " http "), 3);
  EXPECT_EQ(entries(l), (std::vector<std::string>{"", "", "http", ""}));
  list_destroy(l, free);
}

TEST(Startup, ServerSettersAfterStartUp) {
  Config c("[cades]\ntsp_server = http://configured/\n");
  // The setter runs start-up first, so the configured value does not later
  // replace the host's.
  set_tsp_server("http://host-set/");
  EXPECT_EQ(library_is_inited, 1);
  EXPECT_STREQ(tsp_server, "http://host-set/");
  set_tsp_server(nullptr);
  EXPECT_EQ(tsp_server, nullptr);
  set_ocsp_server("http://ocsp/");
  EXPECT_STREQ(ocsp_server, "http://ocsp/");
  set_ocsp_server(nullptr);
  EXPECT_EQ(ocsp_server, nullptr);
  const std::string log = c.log();
  EXPECT_TRUE(contains(log, "set_tsp_server() : tsp_server is now 'http://host-set/'\n"));
  EXPECT_TRUE(contains(log, "set_tsp_server() : tsp_server is now '<NULL>'\n"));
  EXPECT_TRUE(contains(log, "set_ocsp_server() : ocsp_server is now 'http://ocsp/'\n"));
}
