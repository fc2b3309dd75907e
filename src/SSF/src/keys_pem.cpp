#include "keys_pem.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "file_read.h"
#include "keys/key_decoding.h"
#include "log.h"
#include "ossl_ptr.h"
#include "pem_blocks.h"
#include "secret.h"

int password_callback(char* buf, int size, int /*rwflag*/, void* data) {
  if (data == nullptr || buf == nullptr || size <= 0) return 0;
  const char* password = *static_cast<const char* const*>(data);
  if (password == nullptr) return 0;
  size_t n = strlen(password);
  if (n > static_cast<size_t>(size)) n = static_cast<size_t>(size);
  memcpy(buf, password, n);
  return static_cast<int>(n);
}

namespace {

// The file in a holder that wipes it; false when it cannot be opened. Key
// files are read so, and not through a file BIO, whose stdio buffer goes
// back to the heap unwiped with the key's text in it. A read error ends the
// text where it happened, as it ends a stdio stream. Only a regular file is
// read: the open does not wait (a FIFO without a writer would hold the
// host's call for good), and anything else counts as a file that does not
// open, and so does one too large for a key file.
bool read_key_file(const char* file, orvel::SecretBytes* out) {
  if (orvel::read_regular_file(file, out)) return true;
  // The entries a file BIO leaves, for the trace.
  orvel::raise_file_open_error(file, "rb", errno);
  return false;
}

orvel::BioPtr key_file_bio(const char* file, orvel::SecretBytes* text) {
  if (file == nullptr || !read_key_file(file, text)) return nullptr;
  static const unsigned char kEmpty[1] = {0};
  return orvel::BioPtr(
      BIO_new_mem_buf(text->empty() ? kEmpty : text->data(), static_cast<int>(text->size())));
}

using P8Ptr = std::unique_ptr<PKCS8_PRIV_KEY_INFO,
                              orvel::Free<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free>>;
using X509SigPtr = std::unique_ptr<X509_SIG, orvel::Free<X509_SIG, X509_SIG_free>>;

// The first private key of the text, read as the toolkit's older reader
// reads it (pem_read_bio_key_legacy), decoded without its decoders (see
// key_decoding.h): PKCS#8, encrypted PKCS#8, and the traditional RSA, DSA
// and EC forms (also with legacy PEM encryption). Null when this reading
// fails.
EVP_PKEY* decode_key(const orvel::SecretBytes& text, void* pass) {
  OSSL_LIB_CTX* ctx = ssf_decoderless_libctx();
  orvel::pem::Block block;
  if (ctx == nullptr || !orvel::pem::read_block(text, orvel::pem::Wanted::kPrivateKey,
                                                password_callback, pass, &block))
    return nullptr;
  const unsigned char* p = block.data.data();
  const long len = static_cast<long>(block.data.size());
  if (block.name == PEM_STRING_PKCS8INF) {
    P8Ptr p8(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, len));
    return p8 ? EVP_PKCS82PKEY_ex(p8.get(), ctx, nullptr) : nullptr;
  }
  if (block.name == PEM_STRING_PKCS8) {
    X509SigPtr sig(d2i_X509_SIG(nullptr, &p, len));
    if (!sig) return nullptr;
    struct Password {
      char b[PEM_BUFSIZE];
      ~Password() { OPENSSL_cleanse(b, sizeof b); }
    } pw;
    const int n = password_callback(pw.b, sizeof pw.b, 0, pass);
    if (n < 0) return nullptr;
    P8Ptr p8(PKCS8_decrypt(sig.get(), pw.b, n));
    return p8 ? EVP_PKCS82PKEY_ex(p8.get(), ctx, nullptr) : nullptr;
  }
  // "RSA PRIVATE KEY" and the other traditional forms.
  const size_t type_len = block.name.size() - strlen(" PRIVATE KEY");
  const EVP_PKEY_ASN1_METHOD* ameth =
      EVP_PKEY_asn1_find_str(nullptr, block.name.c_str(), static_cast<int>(type_len));
  int type = NID_undef;
  if (ameth == nullptr ||
      !EVP_PKEY_asn1_get0_info(&type, nullptr, nullptr, nullptr, nullptr, ameth))
    return nullptr;
  return d2i_PrivateKey_ex(type, nullptr, &p, len, ctx, nullptr);
}

}  // namespace

EVP_PKEY* load_key(const char* file, const char* password) {
  orvel::SecretBytes text;
  orvel::BioPtr bio = key_file_bio(file, &text);
  if (!bio) return nullptr;
  const char* pass = password;
  ERR_set_mark();
  EVP_PKEY* key = decode_key(text, &pass);
  ERR_pop_to_mark();
  if (key != nullptr) return key;
  // What only the decoders read, and every failure with the entries the
  // toolkit leaves for it.
  return PEM_read_bio_PrivateKey(bio.get(), nullptr, password_callback, &pass);
}

X509* load_cert(const char* file, const char* password) {
  static const char kFunc[] = "load_cert";
  // Without a key file of its own the key is in this file too.
  orvel::SecretBytes text;
  orvel::BioPtr bio = key_file_bio(file, &text);
  if (!bio) {
    log_err("%s() : Error opening %s '%s'", kFunc, "signer certificate", file ? file : "");
    log_err("%s() : unable to load certificate", kFunc);
    print_brekssl_errors();
    return nullptr;
  }
  // PEM_read_bio_X509_AUX, the blocks passed over on the way (the key's,
  // perhaps) decoded into holders that are wiped.
  const char* pass = password;
  orvel::pem::Block block;
  X509* cert = nullptr;
  if (orvel::pem::read_block(text, orvel::pem::Wanted::kCertificate, password_callback, &pass,
                             &block)) {
    const unsigned char* p = block.data.data();
    cert = d2i_X509_AUX(nullptr, &p, static_cast<long>(block.data.size()));
    if (cert == nullptr) ERR_raise(ERR_LIB_PEM, ERR_R_ASN1_LIB);
  }
  if (cert == nullptr) {
    log_err("%s() : unable to load certificate", kFunc);
    print_brekssl_errors();
  }
  return cert;
}
