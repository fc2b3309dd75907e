// What the trace shows of hok texts: requests and answers, and every text
// cut out of an answer (a fingerprint, a certificate text). The directory
// password never shows: password elements holding it are masked, and a text
// that a reader would still read it in is replaced as a whole.
#ifndef ORVEL_SSF_HOK_TRACE_H
#define ORVEL_SSF_HOK_TRACE_H

#include <string_view>

#include "secret.h"

namespace orvel {

// Notes the character sets an answer declares (the charset parameter of
// its Content-Type header lines, the encoding of an XML declaration in its
// body): the texts of every answer are then read in these too, since a
// text cut out of an answer no longer tells its character set. At most 8
// are kept.
void hok_note_charsets(std::string_view headers, std::string_view body);

// The text as a trace line quotes it: every password element whose content
// is the directory password (raw or XML-escaped, any namespace prefix)
// shows "********". When a reader would still find the password in it, the
// line "hok answer not dumped: it holds the directory password" stands in
// its place. The text is read raw, and as XML (character references and the
// five entities resolved, CDATA markers and comments removed, also a second
// time over), each in UTF-8 and in every character set an answer declared;
// a whole HTTP answer (status line, headers, body) also with its body's
// chunked and gzip/deflate codings undone as far as they decode. source,
// when given, is the text the quoted one was made from: it is read as well.
SecretString hok_text_for_log(std::string_view text, std::string_view source = {});

// The request body as the trace shows it: its password element masked; the
// stand-in when the fingerprint it asks for (which may come from an answer)
// reads as the password.
SecretString hok_request_for_log(std::string_view body);

}  // namespace orvel

#endif
