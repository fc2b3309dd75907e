#include "url_text.h"

#include <algorithm>
#include <cctype>

namespace orvel {

namespace {

constexpr size_t npos = std::string_view::npos;
constexpr char kHidden[] = "<credentials>";

bool is_alpha(char c) { return isalpha(static_cast<unsigned char>(c)) != 0; }
bool is_alnum(char c) { return isalnum(static_cast<unsigned char>(c)) != 0; }
bool is_digit(char c) { return isdigit(static_cast<unsigned char>(c)) != 0; }
bool is_xdigit(char c) { return isxdigit(static_cast<unsigned char>(c)) != 0; }

// The ':' of a scheme at the start of piece, as libcurl takes one:
// ALPHA *(ALPHA / DIGIT / "+" / "-" / ".") ":" "/"; else npos ("u:pw@h"
// has none).
size_t scheme_colon(std::string_view piece) {
  if (piece.empty() || !is_alpha(piece[0])) return npos;
  size_t i = 1;
  while (i < piece.size() &&
         (is_alnum(piece[i]) || piece[i] == '+' || piece[i] == '-' || piece[i] == '.'))
    ++i;
  return i + 1 < piece.size() && piece[i] == ':' && piece[i + 1] == '/' ? i : npos;
}

bool is_host_char(char c) {
  return is_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '%';
}

// host[:port]: host characters or a bracketed IPv6 literal, digits for the
// port. Empty reads too: there is nothing in it to hide.
bool reads_as_host_port(std::string_view a) {
  size_t i = 0;
  if (!a.empty() && a[0] == '[') {
    const size_t close = a.find(']');
    if (close == npos) return false;
    for (i = 1; i < close; ++i)
      if (!is_xdigit(a[i]) && a[i] != ':' && a[i] != '.') return false;
    i = close + 1;
  } else {
    while (i < a.size() && is_host_char(a[i])) ++i;
  }
  if (i == a.size()) return true;
  if (a[i] != ':') return false;
  for (++i; i < a.size(); ++i)
    if (!is_digit(a[i])) return false;
  return true;
}

// One URL of the text: [begin, end), commas included.
struct Url {
  size_t begin;
  size_t end;
};

std::vector<Url> urls_of(std::string_view text) {
  std::vector<Url> urls;
  for (size_t begin = 0;;) {
    const size_t comma = text.find(',', begin);
    const size_t end = comma == npos ? text.size() : comma;
    if (urls.empty() || scheme_colon(text.substr(begin, end - begin)) != npos)
      urls.push_back({begin, end});
    else
      urls.back().end = end;
    if (comma == npos) return urls;
    begin = comma + 1;
  }
}

size_t authority_start(std::string_view text, const Url& u) {
  const size_t colon = scheme_colon(text.substr(u.begin, u.end - u.begin));
  if (colon == npos) return u.begin;
  size_t a = u.begin + colon + 1;
  while (a < u.end && (text[a] == '/' || text[a] == '\\')) ++a;
  return a;
}

// The last '@' of the URL behind the start of its authority, or npos.
size_t last_at(std::string_view text, const Url& u, size_t start) {
  if (u.end <= start) return npos;
  const size_t at = text.rfind('@', u.end - 1);
  return at != npos && at >= start ? at : npos;
}

void hide(std::vector<bool>* hidden, size_t from, size_t to) {
  std::fill(hidden->begin() + static_cast<long>(from), hidden->begin() + static_cast<long>(to),
            true);
}

// Hides the user information of the URL u of text and what of the rest of
// its authority does not read as host[:port]. In a list a ',' in that rest
// begins the authority of a URL without a scheme; in a single URL it is
// part of the authority.
void hide_url(std::string_view text, const Url& u, bool in_list, std::vector<bool>* hidden) {
  const size_t start = authority_start(text, u);
  const size_t at = last_at(text, u, start);
  if (at != npos) hide(hidden, start, at);
  const size_t from = at == npos ? start : at + 1;
  const size_t end = std::min(text.find_first_of("/?#", from), u.end);
  for (size_t p = from;;) {
    const size_t comma = in_list ? std::min(text.find(',', p), end) : end;
    if (!reads_as_host_port(text.substr(p, comma - p))) hide(hidden, p, comma);
    if (comma >= end) break;
    p = comma + 1;
  }
}

}  // namespace

size_t authority_end(std::string_view url, size_t start) {
  const size_t end = url.find_first_of("/?#", start);
  return end == npos ? url.size() : end;
}

size_t userinfo_end(std::string_view url, size_t start, size_t end) {
  if (end <= start) return npos;
  const size_t at = url.rfind('@', end - 1);
  return at != npos && at >= start ? at : npos;
}

std::vector<bool> hidden_bytes(std::string_view url) {
  std::vector<bool> hidden(url.size(), false);
  hide_url(url, {0, url.size()}, false, &hidden);
  return hidden;
}

std::vector<bool> hidden_bytes_of_list(std::string_view list) {
  std::vector<bool> hidden(list.size(), false);
  for (const Url& u : urls_of(list)) hide_url(list, u, true, &hidden);
  return hidden;
}

std::vector<bool> hidden_bytes_of_item(std::string_view item, std::string_view list) {
  std::vector<bool> hidden = hidden_bytes(item);
  if (list.empty()) return hidden;
  const std::vector<bool> in_list = hidden_bytes_of_list(list);
  for (size_t begin = 0;;) {
    const size_t comma = list.find(',', begin);
    const size_t end = comma == npos ? list.size() : comma;
    if (list.substr(begin, end - begin) == item)
      for (size_t i = 0; i < item.size(); ++i)
        if (in_list[begin + i]) hidden[i] = true;
    if (comma == npos) return hidden;
    begin = comma + 1;
  }
}

size_t credentials_end(std::string_view url) {
  const Url whole{0, url.size()};
  return last_at(url, whole, authority_start(url, whole));
}

std::string shown_text(std::string_view text, const std::vector<bool>& hidden) {
  std::string shown;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!hidden[i])
      shown.push_back(text[i]);
    else if (i == 0 || !hidden[i - 1])
      shown += kHidden;
  }
  return shown;
}

std::string shown_part(std::string_view text, const std::vector<bool>& hidden,
                       std::string_view part) {
  if (part.empty()) return std::string();
  bool in_hidden = false;
  for (size_t p = text.find(part); p != npos; p = text.find(part, p + 1)) {
    const auto first = hidden.begin() + static_cast<long>(p);
    const bool visible =
        std::none_of(first, first + static_cast<long>(part.size()), [](bool h) { return h; });
    const bool boundary = p == 0 || std::string_view("/@,:[").find(text[p - 1]) != npos;
    if (visible && boundary) return std::string(part);
    in_hidden = in_hidden || !visible;
  }
  return in_hidden ? std::string(kHidden) : std::string(part);
}

}  // namespace orvel
