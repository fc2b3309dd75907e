/*
 * Undoes the transfer and content codings of an HTTP answer body. http_decode_body gets both
 * coding lists from codings(), which splits the header_values() of each header name. It removes a
 * final chunked coding with dechunk(), then hands each other coding, last applied first, to
 * undo(), which inflates gzip and deflate through zlib. Errors are logged and raised only when
 * report is set; with report false the caller just gets false. shown, when given, turns a coding
 * name into the text the log may quote.
 */
#include "http_coding.h"

#include <openssl/crypto.h>
#include <strings.h>

#define ZLIB_CONST
#include <zlib.h>

#include <cctype>
#include <string>
#include <vector>

#include "log.h"
#include "net_conn.h"
#include "net_err.h"

namespace orvel::net {

namespace {

constexpr char kFunc[] = "http_decode_body";
// Bounds transfer and content codings together: two plus two pass, three plus two are refused.
constexpr size_t kMaxCodings = 4;

// Only these four bytes count as space here, whatever the locale says.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// The codings the header lines with this name list, in the order in which
// they were applied; repeated header lines continue the list.
std::vector<std::string> codings(std::string_view headers, std::string_view name) {
  // Example: "Content-Encoding: gzip;q=1, Deflate" gives {"gzip", "deflate"}. Parameters after ';'
  // are dropped, and empty items such as the middle of "gzip,,br" are skipped.
  std::vector<std::string> out;
  for (std::string_view list : header_values(headers, name)) {
    while (!list.empty()) {
      const size_t comma = list.find(',');
      std::string_view item = list.substr(0, comma);
      list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
      item = trim(item.substr(0, item.find(';')));
      if (item.empty()) continue;
      std::string lower(item);
      for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
      out.push_back(lower);
    }
  }
  return out;
}

// Always returns false, so that callers can end with return fail(...).
bool fail(bool report, const char* what) {
  if (!report) return false;
  log_err("%s() : %s", kFunc, what);
  NET_RAISE_DATA(kNetErrResponseParseError, "%s", what);
  return false;
}

// Chunks: a hexadecimal size (extensions after ';' ignored), a line end,
// that many bytes, a line end; a size of 0 ends them (trailers ignored).
bool dechunk(std::string_view in, SecretString* out, bool report) {
  out->clear();
  for (;;) {
    const size_t nl = in.find('\n');
    if (nl == std::string_view::npos)
      return fail(report, "chunked body ends inside a chunk size line");
    const std::string_view size_line = in.substr(0, nl);
    const std::string_view size_text = trim(size_line.substr(0, size_line.find(';')));
    in.remove_prefix(nl + 1);
    // At most 8 hex digits keep size at or below 0xFFFFFFFF, so the loop below cannot overflow a
    // size_t of 32 bits or more.
    if (size_text.empty() || size_text.size() > 8) return fail(report, "bad chunk size");
    size_t size = 0;
    for (char c : size_text) {
      const int digit = OPENSSL_hexchar2int(static_cast<unsigned char>(c));
      if (digit < 0) return fail(report, "bad chunk size");
      size = size * 16 + static_cast<size_t>(digit);
    }
    if (size == 0) return true;
    // The bytes that did arrive are kept before failing. For example, size "A" (10) with 4 bytes
    // left appends those 4, so a caller reading with report false still sees them.
    if (size > in.size()) {
      out->append(in.data(), in.size());
      return fail(report, "chunked body ends inside a chunk");
    }
    out->append(in.data(), size);
    in.remove_prefix(size);
    // The CR is optional, so a bare LF after the chunk data is accepted too.
    if (!in.empty() && in.front() == '\r') in.remove_prefix(1);
    if (in.empty() || in.front() != '\n') return fail(report, "chunk not followed by a line end");
    in.remove_prefix(1);
  }
}

// gzip (one member or several in a row), zlib or raw deflate data, decoded
// up to kNetMaxAnswerBytes.
bool inflate_body(std::string_view in, bool gzip, SecretString* out, bool report) {
  // 16 added to the window bits makes zlib expect and check a gzip wrapper.
  int window_bits = 16 + MAX_WBITS;
  if (!gzip) {
    // "deflate" is the zlib format; some servers send bare deflate data.
    const bool zlib_header =
        in.size() >= 2 && (static_cast<unsigned char>(in[0]) & 0x0f) == 8 &&
        ((static_cast<unsigned char>(in[0]) << 8) | static_cast<unsigned char>(in[1])) % 31 == 0;
    window_bits = zlib_header ? MAX_WBITS : -MAX_WBITS;
  }
  z_stream zs{};
  if (inflateInit2(&zs, window_bits) != Z_OK) return fail(report, "inflateInit2() failed");
  unsigned char buf[16384];
  // The destructor frees the zlib state and wipes the decoded bytes in buf on every return, the
  // failure returns included.
  struct End {
    z_stream* z;
    unsigned char* buf;
    size_t size;
    ~End() {
      inflateEnd(z);
      OPENSSL_cleanse(buf, size);
    }
  } end{&zs, buf, sizeof buf};
  zs.next_in = reinterpret_cast<const Bytef*>(in.data());
  zs.avail_in = static_cast<uInt>(in.size());
  out->clear();
  for (;;) {
    zs.next_out = buf;
    zs.avail_out = sizeof buf;
    const int rc = inflate(&zs, Z_NO_FLUSH);
    const size_t got = sizeof buf - zs.avail_out;
    // The cap is checked before each append of at most 16384 bytes, so out never grows past
    // kNetMaxAnswerBytes.
    if (out->size() + got > kNetMaxAnswerBytes)
      return fail(report, "decompressed answer exceeds the answer cap");
    out->append(reinterpret_cast<const char*>(buf), got);
    if (rc == Z_STREAM_END) {
      // A following byte 0x1f starts another gzip member; the stream is reset and decoding goes on
      // with the rest of the input.
      if (gzip && zs.avail_in > 0 && zs.next_in[0] == 0x1f) {
        if (inflateReset(&zs) != Z_OK) return fail(report, "inflateReset() failed");
        continue;
      }
      return true;
    }
    if (rc != Z_OK)
      return fail(report, zs.avail_in == 0 ? "compressed answer is cut short"
                                           : "compressed answer does not decode");
  }
}

// Undoes one coding; false for one the request did not advertise. data
// holds what decoded, also when the coding fails.
bool undo(const std::string& coding, SecretString* data, bool report, AnswerTextForLog shown) {
  // identity leaves data exactly as it stands.
  if (coding == "identity") return true;
  SecretString decoded;
  bool ok = false;
  if (coding == "gzip" || coding == "x-gzip") {
    ok = inflate_body(*data, true, &decoded, report);
  } else if (coding == "deflate") {
    ok = inflate_body(*data, false, &decoded, report);
  } else {
    if (report) {
      const SecretString name = shown != nullptr ? shown(coding) : SecretString(coding);
      log_err("%s() : unsupported coding '%s'", kFunc, name.c_str());
      NET_RAISE_DATA(kNetErrResponseParseError, "coding %s", name.c_str());
    }
    return false;
  }
  data->swap(decoded);
  return ok;
}

}  // namespace

// A line is split at its first colon, and lines with none, such as a status line, are skipped. The
// name is matched case-insensitively, and repeated lines give one trimmed value each, in order.
std::vector<std::string_view> header_values(std::string_view headers, std::string_view name) {
  std::vector<std::string_view> out;
  while (!headers.empty()) {
    const size_t nl = headers.find('\n');
    const std::string_view line = headers.substr(0, nl);
    headers.remove_prefix(nl == std::string_view::npos ? headers.size() : nl + 1);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view key = trim(line.substr(0, colon));
    if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0)
      out.push_back(trim(line.substr(colon + 1)));
  }
  return out;
}

bool http_decode_body(std::string_view headers, std::string_view body, SecretString* out,
                      bool report, AnswerTextForLog shown) {
  std::vector<std::string> transfer = codings(headers, "Transfer-Encoding");
  const std::vector<std::string> content = codings(headers, "Content-Encoding");
  // A server applies one or two codings; a long list of them would only
  // make each stage inflate the last one's output again.
  if (transfer.size() + content.size() > kMaxCodings) {
    // Cleared, so that the caller never receives a body with its codings still applied.
    out->clear();
    if (!report) return false;
    log_err("%s() : %d codings, at most %d are undone", kFunc,
            static_cast<int>(transfer.size() + content.size()), static_cast<int>(kMaxCodings));
    NET_RAISE_DATA(kNetErrResponseParseError, "%d codings",
                   static_cast<int>(transfer.size() + content.size()));
    return false;
  }
  // Only a chunked that comes last is removed here. For example, "gzip, chunked" is dechunked and
  // then inflated, while a chunked elsewhere in the list reaches undo() as an unsupported coding.
  if (!transfer.empty() && transfer.back() == "chunked") {
    transfer.pop_back();
    if (!dechunk(body, out, report)) return false;
  } else {
    out->assign(body.data(), body.size());
  }
  // The lists name codings in the order they were applied, so they are undone from the back.
  for (auto it = transfer.rbegin(); it != transfer.rend(); ++it)
    if (!undo(*it, out, report, shown)) return false;
  for (auto it = content.rbegin(); it != content.rend(); ++it)
    if (!undo(*it, out, report, shown)) return false;
  return true;
}

}  // namespace orvel::net
