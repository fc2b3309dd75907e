// One exchange with the directory over the shared network layer (connect
// and exchange deadline, verified TLS for https, read until the peer closes,
// the status line): POST the SOAP body, undo the chunked and gzip/deflate
// codings an HTTP/1.1 answer may carry, and cut the texts between two tags
// out of the answer.
#include <openssl/err.h>

#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

#include "hok_client.h"
#include "http_coding.h"
#include "log.h"
#include "net_conn.h"
#include "ossl_ptr.h"
#include "secret.h"
#include "settings.h"

namespace {

// The length of the XML character at text[at] (a raw byte, or an entity or
// character reference) and its value in *value; 0 for a reference that does
// not decode.
size_t xml_char(std::string_view text, size_t at, unsigned* value) {
  if (text[at] != '&') {
    *value = static_cast<unsigned char>(text[at]);
    return 1;
  }
  const size_t semi = text.find(';', at);
  if (semi == std::string_view::npos || semi - at > 12) return 0;
  const std::string_view ref = text.substr(at + 1, semi - at - 1);
  static const struct {
    const char* name;
    char value;
  } kEntities[] = {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
  for (const auto& e : kEntities) {
    if (ref == e.name) {
      *value = static_cast<unsigned char>(e.value);
      return semi - at + 1;
    }
  }
  if (ref.size() < 2 || ref[0] != '#') return 0;
  const bool hex = ref[1] == 'x' || ref[1] == 'X';
  const std::string_view digits = ref.substr(hex ? 2 : 1);
  if (digits.empty()) return 0;
  unsigned v = 0;
  for (const char c : digits) {
    const int d = isdigit(static_cast<unsigned char>(c)) ? c - '0'
                  : hex && isxdigit(static_cast<unsigned char>(c))
                      ? tolower(static_cast<unsigned char>(c)) - 'a' + 10
                      : -1;
    if (d < 0 || v > 0x10FFFF) return 0;
    v = v * (hex ? 16 : 10) + static_cast<unsigned>(d);
  }
  *value = v;
  return semi - at + 1;
}

// The end of the password when it stands at text[at], each of its characters
// raw or XML-escaped; npos when it does not.
size_t password_end(std::string_view text, size_t at, std::string_view password) {
  for (const char c : password) {
    if (at >= text.size()) return std::string_view::npos;
    unsigned v = 0;
    const size_t n = xml_char(text, at, &v);
    if (n == 0 || v != static_cast<unsigned char>(c)) {
      if (text[at] != c) return std::string_view::npos;
      at += 1;  // the password's own '&', raw
      continue;
    }
    at += n;
  }
  return at;
}

bool holds_password(std::string_view text, std::string_view password) {
  for (size_t at = 0; at < text.size(); ++at)
    if ((text[at] == password[0] || text[at] == '&') &&
        password_end(text, at, password) != std::string_view::npos)
      return true;
  return false;
}

bool name_char(char c) {
  return isalnum(static_cast<unsigned char>(c)) || c == ':' || c == '_' || c == '-' || c == '.';
}

// The text with every password element whose content is the directory
// password masked: any namespace prefix, the content raw or XML-escaped.
// The element is masked whole, since the password goes in as it stands and
// may itself hold "</password>"; its bare text is left alone, since masking
// a short password in the fixed text of the request would show what it is.
// The holder wipes the copies: they held the password.
orvel::SecretString masked(std::string_view text) {
  orvel::SecretString shown(text);
  if (hok_password == nullptr || *hok_password == '\0') return shown;
  const std::string_view password(hok_password);
  static const char kStars[] = "********";
  for (size_t at = shown.find('<'); at != orvel::SecretString::npos; at = shown.find('<', at + 1)) {
    size_t name_end = at + 1;
    while (name_end < shown.size() && name_char(shown[name_end])) ++name_end;
    const std::string_view name(shown.data() + at + 1, name_end - at - 1);
    const size_t colon = name.rfind(':');
    if ((colon == std::string_view::npos ? name : name.substr(colon + 1)) != "password") continue;
    const size_t gt = shown.find('>', name_end);
    if (gt == orvel::SecretString::npos) break;
    if (shown[name_end] != '>' && !isspace(static_cast<unsigned char>(shown[name_end]))) continue;
    const size_t content = gt + 1;
    const size_t end = password_end(shown, content, password);
    if (end == std::string_view::npos) continue;
    const std::string close = "</" + std::string(name) + ">";
    if (shown.compare(end, close.size(), close.data(), close.size()) != 0) continue;
    shown.replace(content, end - content, kStars);
    at = content + strlen(kStars) + close.size() - 1;
  }
  return shown;
}

// An answer as the trace shows it: masked; one that still holds the
// directory password (a fault that quotes it as bare text) is not shown.
orvel::SecretString answer_for_log(std::string_view answer) {
  orvel::SecretString shown = masked(answer);
  if (hok_password != nullptr && *hok_password != '\0' && holds_password(shown, hok_password))
    return orvel::SecretString("hok answer not dumped: it holds the directory password");
  return shown;
}

// The texts between begin and end tags, each with a NUL, and a closing
// NUL; empty when there is none.
std::string cut_run(const char* func, const char* response, const char* begin_tag,
                    const char* end_tag) {
  std::string run;
  const size_t begin_len = strlen(begin_tag);
  const char* p = strstr(response, begin_tag);
  if (p == nullptr) {
    log_err("%s() 6 : tag '%s' not found in response '%s'", func, begin_tag,
            answer_for_log(response).c_str());
    return run;
  }
  while (p != nullptr) {
    const char* start = p + begin_len;
    const char* stop = strstr(start, end_tag);
    if (stop == nullptr) {
      log_err("%s() 7 : tag '%s' not found in response '%s'", func, end_tag,
              answer_for_log(response).c_str());
      break;
    }
    run.append(start, size_t(stop - start));
    run.push_back('\0');
    p = strstr(stop + strlen(end_tag), begin_tag);
  }
  return run;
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
  dbg("%s", masked(body).c_str());
  dbg("-----END XOK REQUEST-----");
  // The body carries the directory password.
  orvel::SecretString request;
  request.reserve(header.size() + strlen(body));
  request.append(header).append(body);
  if (!orvel::net::write_all(bio, request.data(), request.size())) return nullptr;
  std::string answer;
  dbg("-----BEGIN HOK RESPONSE-----");
  if (!orvel::net::read_all(bio, &answer)) {
    dbg("-----END HOK RESPONSE ERROR-----");
    return nullptr;
  }
  dbg("%s", answer_for_log(answer).c_str());
  dbg("-----END HOK RESPONSE-----");
  const unsigned char* content = nullptr;
  size_t length = 0;
  std::string_view headers;
  if (!orvel::net::http_answer_body(answer, &content, &length, &headers)) return nullptr;
  std::string decoded;
  if (!orvel::net::http_decode_body(
          headers, std::string_view(reinterpret_cast<const char*>(content), length), &decoded))
    return nullptr;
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
  orvel::CharsPtr response(
      send_and_recv_hok_resp(conn.bio(), u.host.c_str(), u.port.c_str(), u.path.c_str(), body));
  if (!response) {
    log_err("%s() 5 : send_and_recv_hok_resp( '%s' ) failed", kFunc, url_for_log(url).c_str());
    print_brekssl_errors();
    return nullptr;
  }
  const std::string run = cut_run(kFunc, response.get(), begin_tag, end_tag);
  if (run.empty()) return nullptr;
  char* out = toolkit_copy(run.data(), run.size());
  if (out == nullptr)
    log_err("%s() 8 : OPENSSL_realloc( %d ) failed", kFunc, static_cast<int>(run.size() + 1));
  return out;
}
