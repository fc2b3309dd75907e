#include "keys_pem.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "file_read.h"
#include "log.h"
#include "ossl_ptr.h"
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

// Larger files are no key files; the read stops there.
constexpr size_t kMaxKeyFile = 64u << 20;

// The file in a holder that wipes it; false when it cannot be opened. Key
// files are read so, and not through a file BIO, whose stdio buffer goes
// back to the heap unwiped with the key's text in it. A read error ends the
// text where it happened, as it ends a stdio stream. Only a regular file is
// read: the open does not wait (a FIFO without a writer would hold the
// host's call for good), and anything else counts as a file that does not
// open.
bool read_key_file(const char* file, orvel::SecretBytes* out) {
  if (orvel::read_regular_file(file, out, kMaxKeyFile)) return true;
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

}  // namespace

EVP_PKEY* load_key(const char* file, const char* password) {
  orvel::SecretBytes text;
  orvel::BioPtr bio = key_file_bio(file, &text);
  if (!bio) return nullptr;
  const char* pass = password;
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
  const char* pass = password;
  X509* cert = PEM_read_bio_X509_AUX(bio.get(), nullptr, password_callback, &pass);
  if (cert == nullptr) {
    log_err("%s() : unable to load certificate", kFunc);
    print_brekssl_errors();
  }
  return cert;
}
