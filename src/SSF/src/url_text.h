// URLs read as text. authority_end and userinfo_end read one authority as
// RFC 3986 has it (CRL scopes, the request target of a proxy).
// hidden_bytes is the one reading of what the trace may show of a
// configured URL, or of a comma-separated list of them, whatever form the
// text takes and whether or not it parses.
#ifndef ORVEL_SSF_URL_TEXT_H
#define ORVEL_SSF_URL_TEXT_H

#include <string>
#include <string_view>
#include <vector>

namespace orvel {

// The end of the authority that begins at start: the first '/', '?' or '#'.
size_t authority_end(std::string_view url, size_t start);

// The '@' that ends the user information of the authority [start, end), or
// npos when the authority has none.
size_t userinfo_end(std::string_view url, size_t start, size_t end);

// One flag per byte of a configured URL, set for every byte the trace
// never shows. The user information runs from the start of the authority
// (behind the scheme's ':' and its slashes, or at the URL's start) to the
// last '@' of the URL: the parsers disagree on where it ends, and a password
// may hold '/', '?', '#', ',' and '@'. The rest of the authority must read
// as host[:port], or is hidden too.
std::vector<bool> hidden_bytes(std::string_view url);

// The same for a comma-separated list of URLs (hok:hok_urls): the text is
// cut at every ','; a URL begins at the first piece and at every piece that
// begins with a scheme ("scheme:/"), and takes in the pieces without one (a
// ',' in a password splits a URL), each read as above.
std::vector<bool> hidden_bytes_of_list(std::string_view list);

// The reading of item, one piece of list (hok:hok_urls is split into
// copies at every ','): also hidden is what the list's reading hides of
// each piece equal to item.
std::vector<bool> hidden_bytes_of_item(std::string_view item, std::string_view list);

// The '@' that ends the user information of the URL, or npos.
size_t credentials_end(std::string_view url);

// The text with each run of hidden bytes written as "<credentials>".
std::string shown_text(std::string_view text, const std::vector<bool>& hidden);

// A part that a parser took out of text (a host, a port), as the trace
// shows it: as it stands when it stands in text where every byte is shown
// (at the start, or behind one of "/@,:["), or when it stands nowhere in
// the hidden bytes (a default port the parser made); else "<credentials>".
std::string shown_part(std::string_view text, const std::vector<bool>& hidden,
                       std::string_view part);

}  // namespace orvel

#endif
