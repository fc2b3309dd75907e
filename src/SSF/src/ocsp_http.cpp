/*
 * Prepares and runs the HTTP exchange with an on-line service, routed straight to it or through
 * the configured proxy. make_route splits the URL and fills a Route with where to connect, the
 * request target and any proxy credentials. connect_route opens a Connection by that Route.
 * post_and_decode sends a head plus a DER body over the BIO, reads the whole answer and decodes
 * its body with the given d2i function. clear_route wipes the secret parts of a Route.
 */
#include "ocsp_http.h"

#include <openssl/crypto.h>
#include <openssl/err.h>

#include <cstring>

#include "log.h"
#include "net_err.h"
#include "ocsp_client.h"
#include "settings.h"

namespace orvel::ocsp {

namespace {

bool set(const char* s) { return s != nullptr && *s != '\0'; }

// Wipes the whole capacity, not just the current size, so bytes left over from a longer earlier
// value are erased as well.
void wipe(orvel::SecretString* s) {
  OPENSSL_cleanse(s->data(), s->capacity());
  s->clear();
}

}  // namespace

bool make_route(const char* url, Route* route) {
  if (!orvel::net::split_url(url, &route->url)) return false;
  const orvel::net::Url& u = route->url;
  route->tunnel = false;
  route->credentials.clear();
  route->tunnel_auth.clear();
  route->host_for_log = url_part_for_log(url, u.host);
  // With no proxy, the connection goes straight to the service and the request target is only the
  // path.
  if (!set(proxy_host)) {
    route->connect_host = u.host;
    route->connect_port = u.port;
    route->target = u.path;
    return true;
  }
  route->connect_host = proxy_host;
  route->connect_port = set(proxy_port) ? proxy_port : u.port;
  if (u.tls) {
    // TLS runs with the service inside the tunnel; the request inside it is
    // an ordinary one.
    route->tunnel = true;
    route->target = u.path;
    // tunnel_auth goes into the CONNECT head of the tunnel, not into the request that runs inside
    // it.
    if (set(proxy_login_pwd)) proxy_auth_base64(proxy_login_pwd, &route->tunnel_auth);
  } else {
    // A proxy needs the absolute URL to know where the request goes; the
    // user information is the service's, not the proxy's.
    route->target = u.absolute;
    if (set(proxy_login_pwd)) route->credentials = proxy_login_pwd;
  }
  return true;
}

std::string connect_host_for_log(const Route& route, const char* url) {
  // When a proxy is set, connect_host is the proxy's host, so it is read against proxy_url.
  return url_part_for_log(set(proxy_host) ? proxy_url : url, route.connect_host);
}

std::string connect_port_for_log(const Route& route, const char* url) {
  // The port comes from proxy_url only when proxy_port is set; otherwise connect_port is the
  // service URL's own port.
  return url_part_for_log(set(proxy_host) && set(proxy_port) ? proxy_url : url, route.connect_port);
}

void clear_route(Route* route) {
  wipe(&route->credentials);
  wipe(&route->tunnel_auth);
}

bool proxy_auth_base64(const char* credentials, SecretString* out) {
  const char* b64 = encode_into_base64(credentials);
  if (b64 == nullptr) return false;
  const size_t n = strlen(b64);
  out->assign(b64, n);
  // The encoder's output is wiped once it has been copied, so the encoded credentials remain only
  // in out.
  OPENSSL_cleanse(const_cast<char*>(b64), n);
  return true;
}

orvel::net::ConnectResult connect_route(const Route& route, orvel::net::Connection* conn) {
  conn->show_host_as(route.host_for_log);
  if (!set(proxy_host)) return conn->open(route.connect_host, route.connect_port, route.url.tls);
  // The service's host and port travel separately, because a TLS tunnel must be opened to them
  // through the proxy.
  return conn->open_via_proxy(route.connect_host, route.connect_port, route.url.host,
                              route.url.port, route.url.tls, route.tunnel_auth);
}

void* post_and_decode(BIO* conn, std::string_view head, const unsigned char* der, int der_len,
                      void* (*d2i)(const unsigned char** in, long len)) {
  // Bad input returns null without adding any entry to the error queue.
  if (conn == nullptr || der == nullptr || der_len <= 0) return nullptr;
  // The head may carry the proxy credentials.
  SecretString request;
  request.reserve(head.size() + static_cast<size_t>(der_len));
  request.append(head);
  request.append(reinterpret_cast<const char*>(der), static_cast<size_t>(der_len));
  const bool sent = orvel::net::write_all(conn, request.data(), request.size());
  if (!sent) return nullptr;
  SecretString answer;
  if (!orvel::net::read_all(conn, &answer)) return nullptr;
  const unsigned char* body = nullptr;
  size_t length = 0;
  if (!orvel::net::http_answer_body(answer, &body, &length)) return nullptr;
  const unsigned char* p = body;
  // The d2i function sees only the body, not the status line or the headers. Failures from
  // writing, reading or the status line already left their own entries in the queue.
  void* decoded = d2i(&p, static_cast<long>(length));
  if (decoded == nullptr) NET_RAISE(orvel::net::kNetErrResponseParseError);
  return decoded;
}

}  // namespace orvel::ocsp
