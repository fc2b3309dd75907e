// The requests of the OCSP and time-stamp clients over the network layer:
// the connection to a service (directly, or through the configured HTTP
// proxy) and one POST exchange whose answer must be a 200 with a body.
#ifndef ORVEL_SSF_OCSP_HTTP_H
#define ORVEL_SSF_OCSP_HTTP_H

#include <string>
#include <string_view>

#include "net_conn.h"
#include "secret.h"

namespace orvel::ocsp {

// How a request reaches its service.
struct Route {
  orvel::net::Url url;         // the service's URL, split
  std::string connect_host;    // the service, or the proxy
  std::string connect_port;
  bool tunnel = false;         // https through the proxy: CONNECT first
  std::string target;          // request target: the path, or the whole URL
                               // for plain HTTP through the proxy
  SecretString credentials;    // proxy login and password for the request
                               // head (plain HTTP through the proxy only)
  SecretString tunnel_auth;    // Base64 credentials for CONNECT
  std::string host_for_log;    // the service's host as the trace shows it
};

// Splits the URL and fills the route from the proxy settings; false when
// the URL does not parse.
bool make_route(const char* url, Route* route);

// The host and port connected to, as the trace shows them: read within
// proxy:proxy_url when they are the proxy's, else within url.
std::string connect_host_for_log(const Route& route, const char* url);
std::string connect_port_for_log(const Route& route, const char* url);

// Wipes the credentials of the route.
void clear_route(Route* route);

// The Base64 text of the proxy credentials (encode_into_base64) in out; the
// shared Base64 buffer is wiped once it is copied. False when it cannot be
// made.
bool proxy_auth_base64(const char* credentials, SecretString* out);

// Connects for the route.
orvel::net::ConnectResult connect_route(const Route& route, orvel::net::Connection* conn);

// Writes head and body, reads the answer and decodes its 200 body with d2i.
// Null on any failure, the reason in the toolkit's error queue.
void* post_and_decode(BIO* conn, std::string_view head, const unsigned char* der, int der_len,
                      void* (*d2i)(const unsigned char** in, long len));

}  // namespace orvel::ocsp

#endif
