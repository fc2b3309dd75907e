#include "hok_trace.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "http_coding.h"
#include "recode.h"
#include "settings.h"

namespace orvel {

namespace {

constexpr char kHidden[] = "hok answer not dumped: it holds the directory password";
constexpr size_t kMaxCharsets = 8;

// The entity or character reference at text[at], where a '&' stands: its
// length, and its code point in *cp; 0 when none stands there. A reference
// may have any number of digits (leading zeros too); the reading stops at
// the first character that is no digit, so that a text of many '&' is read
// in linear time.
size_t xml_reference(std::string_view text, size_t at, unsigned long* cp) {
  static const struct {
    std::string_view name;
    char value;
  } kEntities[] = {{"lt;", '<'}, {"gt;", '>'}, {"amp;", '&'}, {"quot;", '"'}, {"apos;", '\''}};
  for (const auto& e : kEntities) {
    if (text.compare(at + 1, e.name.size(), e.name) == 0) {
      *cp = static_cast<unsigned char>(e.value);
      return e.name.size() + 1;
    }
  }
  size_t p = at + 1;
  if (p >= text.size() || text[p] != '#') return 0;
  const bool hex = ++p < text.size() && (text[p] == 'x' || text[p] == 'X');
  if (hex) ++p;
  const size_t digits = p;
  unsigned long v = 0;
  for (; p < text.size(); ++p) {
    const char c = text[p];
    const int d = isdigit(static_cast<unsigned char>(c)) ? c - '0'
                  : hex && isxdigit(static_cast<unsigned char>(c))
                      ? tolower(static_cast<unsigned char>(c)) - 'a' + 10
                      : -1;
    if (d < 0) break;
    if (v <= 0x10FFFF) v = v * (hex ? 16 : 10) + static_cast<unsigned>(d);
  }
  if (p == digits || p >= text.size() || text[p] != ';' || v > 0x10FFFF) return 0;
  *cp = v;
  return p + 1 - at;
}

// The length of the XML character at text[at] (a raw byte, or an entity or
// character reference) and its value in *value; 0 for a reference that does
// not decode.
size_t xml_char(std::string_view text, size_t at, unsigned long* value) {
  if (text[at] != '&') {
    *value = static_cast<unsigned char>(text[at]);
    return 1;
  }
  return xml_reference(text, at, value);
}

// The end of the password when it stands at text[at], each of its characters
// raw or XML-escaped; npos when it does not.
size_t password_end(std::string_view text, size_t at, std::string_view password) {
  for (const char c : password) {
    if (at >= text.size()) return std::string_view::npos;
    unsigned long v = 0;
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

struct Range {
  size_t begin, end;
};

// The contents of the password elements whose content is the password: any
// namespace prefix, the content raw or XML-escaped. The element is taken
// whole, since the password goes in as it stands and may itself hold
// "</password>"; its bare text is left alone, since masking a short password
// in the fixed text of the request would show what it is.
std::vector<Range> password_elements(std::string_view text, std::string_view password) {
  std::vector<Range> found;
  // The first '>' behind the last name looked at: still the first behind a
  // later name that ends before it (many "<password" cost one search).
  size_t next_gt = 0;
  for (size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
    size_t name_end = at + 1;
    while (name_end < text.size() && name_char(text[name_end])) ++name_end;
    const std::string_view name = text.substr(at + 1, name_end - at - 1);
    const size_t colon = name.rfind(':');
    if ((colon == std::string_view::npos ? name : name.substr(colon + 1)) != "password") continue;
    if (next_gt < name_end) next_gt = text.find('>', name_end);
    const size_t gt = next_gt;
    if (gt == std::string_view::npos) break;
    if (text[name_end] != '>' && !isspace(static_cast<unsigned char>(text[name_end]))) continue;
    const size_t content = gt + 1;
    const size_t end = password_end(text, content, password);
    if (end == std::string_view::npos) continue;
    const std::string close = "</" + std::string(name) + ">";
    if (text.compare(end, close.size(), close) != 0) continue;
    found.push_back({content, end});
    at = end + close.size() - 1;
  }
  return found;
}

// The text with the content of every password element masked.
SecretString masked(std::string_view text, std::string_view password) {
  SecretString shown;
  shown.reserve(text.size());
  size_t from = 0;
  for (const Range& r : password_elements(text, password)) {
    shown.append(text.substr(from, r.begin - from)).append("********");
    from = r.end;
  }
  return shown.append(text.substr(from));
}

// The character sets answers declared (upper case, UTF-8 left out). The
// host calls the library from one thread at a time.
std::vector<std::string> noted_charsets;

std::string_view trim(std::string_view s) {
  while (!s.empty() && isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Adds a character set name (quotes removed) that iconv knows and that is
// not there yet.
void add_charset(std::string_view name, std::vector<std::string>* to) {
  name = trim(name);
  if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') &&
      name.back() == name.front())
    name = name.substr(1, name.size() - 2);
  if (name.empty() || name.size() > 40) return;
  std::string upper;
  for (const char c : name) {
    if (!isalnum(static_cast<unsigned char>(c)) && strchr("-_.:()", c) == nullptr) return;
    upper.push_back(static_cast<char>(toupper(static_cast<unsigned char>(c))));
  }
  if (upper == "UTF-8" || upper == "UTF8") return;
  for (const std::string& known : *to)
    if (known == upper) return;
  const iconv_t cd = brekiconv_open("UTF-8", upper.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return;
  brekiconv_close(cd);
  to->push_back(upper);
}

// The charset parameters of the Content-Type header lines.
void header_charsets(std::string_view headers, std::vector<std::string>* to) {
  for (std::string_view params : orvel::net::header_values(headers, "Content-Type")) {
    while (!params.empty()) {
      const size_t semi = params.find(';');
      const std::string_view param = trim(params.substr(0, semi));
      params.remove_prefix(semi == std::string_view::npos ? params.size() : semi + 1);
      const size_t eq = param.find('=');
      if (eq == std::string_view::npos) continue;
      const std::string_view name = trim(param.substr(0, eq));
      if (name.size() == 7 && strncasecmp(name.data(), "charset", 7) == 0)
        add_charset(param.substr(eq + 1), to);
    }
  }
}

// The encoding of the first XML declaration in the text.
void declared_charset(std::string_view text, std::vector<std::string>* to) {
  const size_t decl = text.find("<?xml");
  if (decl == std::string_view::npos) return;
  const std::string_view rest = text.substr(decl, text.find("?>", decl) - decl);
  const size_t key = rest.find("encoding");
  if (key == std::string_view::npos) return;
  std::string_view value = trim(rest.substr(key + 8));
  if (value.empty() || value.front() != '=') return;
  value = trim(value.substr(1));
  if (value.empty() || (value.front() != '"' && value.front() != '\'')) return;
  const size_t close = value.find(value.front(), 1);
  if (close != std::string_view::npos) add_charset(value.substr(0, close + 1), to);
}

// The text converted from the character set to UTF-8; bytes that do not
// convert are left out.
SecretString to_utf8(std::string_view text, const std::string& charset) {
  SecretString out;
  const iconv_t cd = brekiconv_open("UTF-8", charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return out;
  char* in = const_cast<char*>(text.data());
  size_t in_left = text.size();
  char buf[4096];
  while (in_left > 0) {
    char* o = buf;
    size_t o_left = sizeof buf;
    const size_t rc = brekiconv(cd, &in, &in_left, &o, &o_left);
    out.append(buf, static_cast<size_t>(o - buf));
    if (rc != static_cast<size_t>(-1) || errno == E2BIG) continue;
    if (errno != EILSEQ) break;  // a character cut short at the end
    ++in;
    --in_left;
  }
  brekiconv_close(cd);
  OPENSSL_cleanse(buf, sizeof buf);
  return out;
}

void append_utf8(unsigned long cp, SecretString* out) {
  if (cp == 0) return;
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The entity or character reference at text[at] appended to out as UTF-8;
// its length, or 0 when none stands there.
size_t reference(std::string_view text, size_t at, SecretString* out) {
  unsigned long cp = 0;
  const size_t n = xml_reference(text, at, &cp);
  if (n != 0) append_utf8(cp, out);
  return n;
}

// The text as an XML reader reads it: references resolved, CDATA markers
// removed (their content kept as it stands), comments removed or, with
// keep_comments, only their markers.
SecretString xml_reading(std::string_view text, bool keep_comments) {
  SecretString out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const bool comment = text.compare(at, 4, "<!--") == 0;
    if (comment || text.compare(at, 9, "<![CDATA[") == 0) {
      const size_t from = at + (comment ? 4 : 9);
      const size_t end = text.find(comment ? "-->" : "]]>", from);
      const size_t stop = end == std::string_view::npos ? text.size() : end;
      if (!comment || keep_comments) out.append(text.substr(from, stop - from));
      at = end == std::string_view::npos ? text.size() : end + 3;
    } else if (text[at] == '&') {
      const size_t n = reference(text, at, &out);
      if (n == 0) out.push_back('&');
      at += n == 0 ? 1 : n;
    } else {
      out.push_back(text[at++]);
    }
  }
  return out;
}

// Whether the password stands in the text in any case of its ASCII letters
// (a fingerprint, for one, is compared in lower case).
bool contains(std::string_view text, std::string_view password) {
  const auto fold = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  return std::search(text.begin(), text.end(), password.begin(), password.end(),
                     [&](char a, char b) { return fold(a) == fold(b); }) != text.end();
}

// Whether the password shows in the text read raw or as XML (once and
// twice over), in UTF-8 or in one of the character sets.
bool reads_password(std::string_view text, std::string_view password,
                    const std::vector<std::string>& charsets) {
  for (size_t i = 0; i <= charsets.size(); ++i) {
    const SecretString converted = i == 0 ? SecretString(text) : to_utf8(text, charsets[i - 1]);
    if (contains(converted, password)) return true;
    for (const bool keep_comments : {false, true}) {
      const SecretString once = xml_reading(converted, keep_comments);
      if (contains(once, password) || contains(xml_reading(once, keep_comments), password))
        return true;
    }
  }
  return false;
}

bool blank(std::string_view line) { return trim(line).empty(); }

// Whether a reader finds the password in the text outside its masked
// password elements. Their contents are blanked with as many NULs, which
// no password holds and which keep chunk sizes right, so that only the
// rest of the text is read.
bool reveals(std::string_view text, std::string_view password) {
  SecretString blanked(text);
  for (const Range& r : password_elements(text, password))
    blanked.replace(r.begin, r.end - r.begin, r.end - r.begin, '\0');
  std::vector<std::string> charsets = noted_charsets;
  declared_charset(blanked, &charsets);
  std::vector<SecretString> texts;
  texts.push_back(blanked);
  // A whole answer: its body with the codings undone as far as they go.
  const size_t status_end = blanked.find('\n');
  if (blanked.compare(0, 5, "HTTP/") == 0 && status_end != SecretString::npos) {
    for (size_t at = status_end + 1; at < blanked.size();) {
      const size_t nl = blanked.find('\n', at);
      if (nl == SecretString::npos) break;
      if (blank(std::string_view(blanked).substr(at, nl - at))) {
        const std::string_view headers =
            std::string_view(blanked).substr(status_end + 1, at - status_end - 1);
        header_charsets(headers, &charsets);
        SecretString body;
        orvel::net::http_decode_body(headers, std::string_view(blanked).substr(nl + 1), &body,
                                     false);
        declared_charset(body, &charsets);
        texts.push_back(std::move(body));
        break;
      }
      at = nl + 1;
    }
  }
  for (const SecretString& t : texts)
    if (reads_password(t, password, charsets)) return true;
  return false;
}

}  // namespace

void hok_note_charsets(std::string_view headers, std::string_view body) {
  std::vector<std::string> found;
  header_charsets(headers, &found);
  declared_charset(body, &found);
  for (const std::string& c : found)
    if (noted_charsets.size() < kMaxCharsets) add_charset(c, &noted_charsets);
}

SecretString hok_text_for_log(std::string_view text, std::string_view source) {
  if (hok_password == nullptr || *hok_password == '\0') return SecretString(text);
  const std::string_view password(hok_password);
  SecretString shown = masked(text, password);
  if (holds_password(shown, password) || reveals(text, password) ||
      (!source.empty() && reveals(source, password)))
    return SecretString(kHidden);
  return shown;
}

SecretString hok_request_for_log(std::string_view body) {
  if (hok_password == nullptr || *hok_password == '\0') return SecretString(body);
  static const std::string_view kOpen = "<fingerprint>", kClose = "</fingerprint>";
  for (size_t at = body.find(kOpen); at != std::string_view::npos; at = body.find(kOpen, at + 1)) {
    const size_t from = at + kOpen.size();
    const size_t end = body.find(kClose, from);
    if (end == std::string_view::npos) break;
    if (reveals(body.substr(from, end - from), hok_password)) return SecretString(kHidden);
  }
  return masked(body, hok_password);
}

}  // namespace orvel
