#include "pem_blocks.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <cstring>

#include "ossl_ptr.h"

namespace orvel::pem {
namespace {

// As in the toolkit's PEM reader: BIO_gets reads at most kLineSize - 1
// bytes, and each line gets room for a line feed and a NUL.
constexpr int kLineSize = 255;
constexpr char kBeginLine[] = "-----BEGIN ";
constexpr char kEndLine[] = "-----END ";
constexpr char kTail[] = "-----\n";
constexpr size_t kBeginLen = sizeof kBeginLine - 1;
constexpr size_t kEndLen = sizeof kEndLine - 1;
constexpr int kTailLen = sizeof kTail - 1;

// The text line by line, as BIO_gets reads a memory BIO: up to a line
// feed (kept), at most kLineSize - 1 bytes.
class Lines {
 public:
  explicit Lines(const SecretBytes& text) : text_(text) {}
  int gets(char* buf) {
    int n = 0;
    while (n < kLineSize - 1 && pos_ < text_.size()) {
      const char c = static_cast<char>(text_[pos_++]);
      buf[n++] = c;
      if (c == '\n') break;
    }
    buf[n] = '\0';
    return n;
  }

 private:
  const SecretBytes& text_;
  size_t pos_ = 0;
};

// The toolkit's sanitize_line for PEM_FLAG_EAY_COMPATIBLE: a UTF-8 byte
// order mark dropped from the first line, trailing blanks, control bytes
// and bytes above 0x7f (a signed char) stripped, one line feed put back.
int sanitize(char* line, int len, bool first) {
  static const unsigned char kBom[3] = {0xEF, 0xBB, 0xBF};
  if (first && len > 3 && memcmp(line, kBom, 3) == 0) {
    memmove(line, line + 3, static_cast<size_t>(len - 3));
    line[len - 3] = '\0';
    len -= 3;
  }
  while (len >= 0 && static_cast<signed char>(line[len]) <= ' ') --len;
  ++len;
  line[len++] = '\n';
  line[len] = '\0';
  return len;
}

// A line buffer that is wiped.
struct LineBuf {
  char b[kLineSize + 1];
  ~LineBuf() { OPENSSL_cleanse(b, sizeof b); }
};

bool get_name(Lines* lines, SecretString* name) {
  LineBuf line;
  int len = 0;
  bool first = true;
  do {
    len = lines->gets(line.b);
    if (len <= 0) {
      ERR_raise(ERR_LIB_PEM, PEM_R_NO_START_LINE);
      return false;
    }
    len = sanitize(line.b, len, first);
    first = false;
  } while (strncmp(line.b, kBeginLine, kBeginLen) != 0 || len < kTailLen ||
           strncmp(line.b + len - kTailLen, kTail, kTailLen) != 0);
  line.b[len - kTailLen] = '\0';
  name->assign(line.b + kBeginLen);
  return true;
}

// The header lines and the Base64 lines up to the END line of the block:
// a blank line ends the header; without one, and without a ':' in the
// first lines, everything is data.
bool get_header_and_data(Lines* lines, const SecretString& name, SecretString* header,
                         SecretString* data) {
  enum { kMaybeHeader, kInHeader, kPostHeader } state = kMaybeHeader;
  SecretString* to = header;
  LineBuf line;
  bool end = false, partial = false;
  for (;;) {
    int len = lines->gets(line.b);
    if (len <= 0) {
      ERR_raise(ERR_LIB_PEM, PEM_R_BAD_END_LINE);
      return false;
    }
    // A newline right after a line cut at the buffer's size is that line's.
    const bool prev_partial = partial;
    partial = len == kLineSize - 1 && line.b[kLineSize - 2] != '\n';
    if (state == kMaybeHeader && memchr(line.b, ':', static_cast<size_t>(len)) != nullptr)
      state = kInHeader;
    len = sanitize(line.b, len, false);
    if (line.b[0] == '\n') {
      if (!prev_partial) {
        if (state == kPostHeader) {
          ERR_raise(ERR_LIB_PEM, PEM_R_BAD_END_LINE);
          return false;
        }
        state = kPostHeader;
        to = data;
      }
      continue;
    }
    if (strncmp(line.b, kEndLine, kEndLen) == 0) {
      const char* p = line.b + kEndLen;
      if (strncmp(p, name.c_str(), name.size()) != 0 ||
          strncmp(p + name.size(), kTail, kTailLen) != 0) {
        ERR_raise(ERR_LIB_PEM, PEM_R_BAD_END_LINE);
        return false;
      }
      if (state == kMaybeHeader) header->swap(*data);
      return true;
    }
    if (end) {
      ERR_raise(ERR_LIB_PEM, PEM_R_BAD_END_LINE);
      return false;
    }
    to->append(line.b);  // up to a NUL, as BIO_puts
    // Only encrypted blocks have their line lengths checked (65 with the
    // line feed; a shorter one is the last).
    if (state == kPostHeader) {
      if (len > 65) return false;
      if (len < 65) end = true;
    }
  }
}

// The toolkit's Base64 decoding of the lines, as PEM_read_bio_ex decodes
// them. Its context keeps the last 64 characters it read: 64 'A's are read
// last, so that those are what it frees.
bool decode_base64(const SecretString& b64, SecretBytes* out) {
  std::unique_ptr<EVP_ENCODE_CTX, orvel::Free<EVP_ENCODE_CTX, EVP_ENCODE_CTX_free>> ctx(
      EVP_ENCODE_CTX_new());
  if (!ctx) {
    ERR_raise(ERR_LIB_PEM, ERR_R_MALLOC_FAILURE);
    return false;
  }
  out->resize(b64.size());
  int len = 0, tail = 0;
  EVP_DecodeInit(ctx.get());
  const bool ok = EVP_DecodeUpdate(ctx.get(), out->data(), &len,
                                   reinterpret_cast<const unsigned char*>(b64.data()),
                                   static_cast<int>(b64.size())) >= 0 &&
                  EVP_DecodeFinal(ctx.get(), out->data() + len, &tail) >= 0;
  unsigned char filler[64], zeros[48];
  memset(filler, 'A', sizeof filler);
  int n = 0;
  EVP_DecodeInit(ctx.get());
  EVP_DecodeUpdate(ctx.get(), zeros, &n, filler, sizeof filler);
  if (!ok) {
    ERR_raise(ERR_LIB_PEM, PEM_R_BAD_BASE64_DECODE);
    return false;
  }
  out->resize(static_cast<size_t>(len + tail));
  return true;
}

// PEM_read_bio_ex: the next block's name, header and data.
bool read_any(Lines* lines, SecretString* name, SecretString* header, SecretBytes* der) {
  SecretString data;
  if (!get_name(lines, name) || !get_header_and_data(lines, *name, header, &data)) return false;
  // No data, or none after decoding: no entry either (the toolkit cannot
  // allocate 0 bytes).
  return !data.empty() && decode_base64(data, der) && !der->empty();
}

// The toolkit's check_pem for the two names.
bool is_wanted(Wanted wanted, const SecretString& nm) {
  if (wanted == Wanted::kCertificate)
    return nm == PEM_STRING_X509_TRUSTED || nm == PEM_STRING_X509 || nm == PEM_STRING_X509_OLD;
  if (nm == PEM_STRING_EVP_PKEY || nm == PEM_STRING_PKCS8 || nm == PEM_STRING_PKCS8INF) return true;
  // "<type> PRIVATE KEY" of a type with a traditional decoder.
  static const char kSuffix[] = " PRIVATE KEY";
  const size_t n = sizeof kSuffix - 1;
  if (nm.size() <= n || nm.compare(nm.size() - n, n, kSuffix) != 0) return false;
  const EVP_PKEY_ASN1_METHOD* ameth =
      EVP_PKEY_asn1_find_str(nullptr, nm.c_str(), static_cast<int>(nm.size() - n));
  int id = NID_undef;
  if (ameth == nullptr || !EVP_PKEY_asn1_get0_info(&id, nullptr, nullptr, nullptr, nullptr, ameth))
    return false;
  return id == EVP_PKEY_RSA || id == EVP_PKEY_DSA || id == EVP_PKEY_EC;
}

}  // namespace

bool read_block(const SecretBytes& text, Wanted wanted, pem_password_cb* cb, void* u, Block* out) {
  Lines lines(text);
  SecretString header;
  for (;;) {
    out->name.clear();
    header.clear();
    out->data.clear();
    if (!read_any(&lines, &out->name, &header, &out->data)) {
      if (ERR_GET_REASON(ERR_peek_error()) == PEM_R_NO_START_LINE)
        ERR_add_error_data(
            2, "Expecting: ",
            wanted == Wanted::kCertificate ? PEM_STRING_X509_TRUSTED : PEM_STRING_EVP_PKEY);
      return false;
    }
    if (is_wanted(wanted, out->name)) break;
  }
  EVP_CIPHER_INFO cipher;
  long len = static_cast<long>(out->data.size());
  if (!PEM_get_EVP_CIPHER_INFO(&header[0], &cipher) ||
      !PEM_do_header(&cipher, out->data.data(), &len, cb, u))
    return false;
  out->data.resize(static_cast<size_t>(len));
  return true;
}

}  // namespace orvel::pem
