// One exchange with the directory over the shared network layer (connect
// and exchange deadline, verified TLS for https, read until the peer closes,
// the status line): POST the SOAP body, undo the chunked and gzip/deflate
// codings an HTTP/1.1 answer may carry, and cut the texts between two tags
// out of the answer.
#include <openssl/err.h>

#include <cstring>
#include <string>
#include <string_view>

#include "hok_client.h"
#include "hok_trace.h"
#include "http_coding.h"
#include "log.h"
#include "net_conn.h"
#include "net_err.h"
#include "ossl_ptr.h"
#include "secret.h"
#include "settings.h"

namespace {

// The texts between begin and end tags, each with a NUL, and a closing
// NUL; empty when there is none.
orvel::SecretString cut_run(const char* func, const char* response, const char* begin_tag,
                            const char* end_tag) {
  orvel::SecretString run;
  const size_t begin_len = strlen(begin_tag);
  const char* p = strstr(response, begin_tag);
  if (p == nullptr) {
    log_err("%s() 6 : tag '%s' not found in response '%s'", func, begin_tag,
            orvel::hok_text_for_log(response).c_str());
    return run;
  }
  while (p != nullptr) {
    const char* start = p + begin_len;
    const char* stop = strstr(start, end_tag);
    if (stop == nullptr) {
      log_err("%s() 7 : tag '%s' not found in response '%s'", func, end_tag,
              orvel::hok_text_for_log(response).c_str());
      break;
    }
    run.append(start, size_t(stop - start));
    run.push_back('\0');
    p = strstr(stop + strlen(end_tag), begin_tag);
  }
  return run;
}

// The status code and reason phrase of a refused answer are the
// directory's text in the error data ("Code=...,Reason=..."), which the
// trace prints: each is raised again as the trace may quote it. The errors
// since the mark (which goes) are the refusal's.
void quote_status_for_log() {
  const char* data = nullptr;
  int flags = 0;
  const unsigned long e = ERR_peek_last_error_all(nullptr, nullptr, nullptr, &data, &flags);
  static const char kCode[] = "Code=";
  static const char kReason[] = ",Reason=";
  const std::string_view text(e != 0 && data != nullptr && (flags & ERR_TXT_STRING) ? data : "");
  if (text.compare(0, strlen(kCode), kCode) != 0) {
    ERR_clear_last_mark();
    return;
  }
  // The code is all digits: the first ",Reason=" ends it.
  const size_t at = text.find(kReason);
  const orvel::SecretString code(text.substr(strlen(kCode), at - strlen(kCode)));
  const orvel::SecretString reason(
      at == std::string_view::npos ? std::string_view() : text.substr(at + strlen(kReason)));
  const orvel::SecretString shown_code = orvel::hok_text_for_log(code);
  const orvel::SecretString shown_reason = orvel::hok_text_for_log(reason);
  if (shown_code == code && shown_reason == reason) {
    ERR_clear_last_mark();
    return;
  }
  ERR_pop_to_mark();
  if (at == std::string_view::npos)
    NET_RAISE_DATA(ERR_GET_REASON(e), "%s%s", kCode, shown_code.c_str());
  else
    NET_RAISE_DATA(ERR_GET_REASON(e), "%s%s%s%s", kCode, shown_code.c_str(), kReason,
                   shown_reason.c_str());
}

// A text of the answer (a coding it names) as the trace may quote it.
orvel::SecretString answer_text_for_log(std::string_view text) {
  return orvel::hok_text_for_log(text);
}

char* toolkit_copy(const char* data, size_t len) {
  auto* out = static_cast<char*>(OPENSSL_malloc(len + 1));
  if (out == nullptr) return nullptr;
  memcpy(out, data, len);
  out[len] = '\0';
  return out;
}

}  // namespace

char* send_and_recv_hok_resp(BIO* bio, const char* host, const char* port, const char* path,
                             const char* body) {
  if (bio == nullptr || host == nullptr || port == nullptr || path == nullptr || body == nullptr)
    return nullptr;
  const std::string header = std::string("POST ") + path +
                             " HTTP/1.1\r\nAccept-Encoding: gzip,deflate\r\nContent-Type: "
                             "text/xml;charset=UTF-8\r\nSOAPAction: \"\"\r\nContent-Length: " +
                             std::to_string(strlen(body)) + "\r\nHost: " + host + ":" + port +
                             "\r\nConnection: close\r\n\r\n";
  dbg("-----BEGIN XOK REQUEST-----");
  dbg("%s", header.c_str());
  // The dumps are checked only when they are written.
  if (debug_mode) dbg("%s", orvel::hok_request_for_log(body).c_str());
  dbg("-----END XOK REQUEST-----");
  // The body carries the directory password.
  orvel::SecretString request;
  request.reserve(header.size() + strlen(body));
  request.append(header).append(body);
  if (!orvel::net::write_all(bio, request.data(), request.size())) return nullptr;
  orvel::SecretString answer;
  dbg("-----BEGIN HOK RESPONSE-----");
  if (!orvel::net::read_all(bio, &answer)) {
    dbg("-----END HOK RESPONSE ERROR-----");
    return nullptr;
  }
  if (debug_mode) dbg("%s", orvel::hok_text_for_log(answer).c_str());
  dbg("-----END HOK RESPONSE-----");
  const unsigned char* content = nullptr;
  size_t length = 0;
  std::string_view headers;
  ERR_set_mark();
  if (!orvel::net::http_answer_body(answer, &content, &length, &headers)) {
    quote_status_for_log();
    return nullptr;
  }
  ERR_clear_last_mark();
  orvel::SecretString decoded;
  if (!orvel::net::http_decode_body(
          headers, std::string_view(reinterpret_cast<const char*>(content), length), &decoded, true,
          answer_text_for_log))
    return nullptr;
  orvel::hok_note_charsets(headers, decoded);
  return toolkit_copy(decoded.data(), decoded.size());
}

char* get_hok_resp(const char* url, const char* body, const char* begin_tag, const char* end_tag) {
  static const char kFunc[] = "get_hok_resp";
  if (url == nullptr || body == nullptr || begin_tag == nullptr || end_tag == nullptr) {
    log_err("%s() 1 : url or req or begin_tag or end_tag is NULL", kFunc);
    return nullptr;
  }
  orvel::net::Url u;
  // The toolkit's parser takes an empty text for a URL with an empty host.
  if (!orvel::net::split_url(url, &u) || u.host.empty()) {
    log_err("%s() 2 : OCSP_parse_url( '%s' ) failed", kFunc, url_for_log(url).c_str());
    print_url_errors(url);
    return nullptr;
  }
  const std::string host = url_part_for_log(url, u.host);
  orvel::net::Connection conn;
  conn.show_host_as(host);
  const orvel::net::ConnectResult r = conn.open(u.host, u.port, u.tls);
  if (r == orvel::net::kConnectSetupFailed) {
    log_err("%s() 3 : BIO_new_connect( '%s' ) failed", kFunc, host.c_str());
    print_url_errors(url);
    return nullptr;
  }
  if (r != orvel::net::kConnected) {
    log_err("%s() 4 : BIO_do_connect( host = '%s', port = '%s' ) failed", kFunc, host.c_str(),
            url_part_for_log(url, u.port).c_str());
    print_url_errors(url);
    return nullptr;
  }
  // The answer may echo the directory password: it is wiped.
  orvel::SecretTextPtr response(
      send_and_recv_hok_resp(conn.bio(), u.host.c_str(), u.port.c_str(), u.path.c_str(), body));
  if (!response) {
    log_err("%s() 5 : send_and_recv_hok_resp( '%s' ) failed", kFunc, url_for_log(url).c_str());
    print_brekssl_errors();
    return nullptr;
  }
  const orvel::SecretString run = cut_run(kFunc, response.get(), begin_tag, end_tag);
  if (run.empty()) return nullptr;
  char* out = toolkit_copy(run.data(), run.size());
  if (out == nullptr)
    log_err("%s() 8 : OPENSSL_realloc( %d ) failed", kFunc, static_cast<int>(run.size() + 1));
  return out;
}
