// Undoing the codings of an HTTP/1.1 answer body: the chunked transfer
// coding and the gzip and deflate content codings that a request may
// advertise in its Accept-Encoding header.
#ifndef ORVEL_SSF_HTTP_CODING_H
#define ORVEL_SSF_HTTP_CODING_H

#include <string_view>
#include <vector>

#include "secret.h"

namespace orvel::net {

// The body as it was before the codings that the header lines (as
// http_answer_body hands them out) name in Transfer-Encoding and
// Content-Encoding were applied. The decoded body is at most
// kNetMaxAnswerBytes long, so a small compressed answer cannot grow without
// bound. false, with an ERROR line and "server response parse error" in the
// error queue, for an unknown coding, a broken chunk or compressed stream,
// or a body above the cap; without report, false alone, and out holds what
// decoded before the failure. The decoded body is held in a wiping holder:
// an answer may echo a secret of the request.
// shown, when given, gives a text of the answer (the name of a coding it
// asks for) as the ERROR line and the error data may quote it.
using AnswerTextForLog = SecretString (*)(std::string_view text);
bool http_decode_body(std::string_view headers, std::string_view body, SecretString* out,
                      bool report = true, AnswerTextForLog shown = nullptr);

// The values (the text behind the ':', white space trimmed) of the header
// lines with this name, compared without regard to case, in their order.
std::vector<std::string_view> header_values(std::string_view headers, std::string_view name);

}  // namespace orvel::net

#endif
