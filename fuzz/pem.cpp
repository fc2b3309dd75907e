// PEM key and certificate files: the library's own PEM reader (pem_blocks)
// against the toolkit's PEM_bytes_read_bio on the same text, for both kinds
// of block the key loader reads. They must take the same block and give
// the same name, DER and error entries (library, reason, text); else the
// run aborts.
#include <openssl/err.h>
#include <openssl/pem.h>

#include <cstdlib>
#include <string>

#include "fuzz_common.h"
#include "keys_pem.h"
#include "pem_blocks.h"

using namespace orvel_fuzz;

namespace {

struct Result {
  bool ok = false;
  std::string name, der, errors;
};

std::string take_errors() {
  std::string out;
  const char* data = nullptr;
  int flags = 0;
  for (unsigned long e; (e = ERR_get_error_all(nullptr, nullptr, nullptr, &data, &flags)) != 0;) {
    out += std::to_string(ERR_GET_LIB(e)) + ":" + std::to_string(ERR_GET_REASON(e));
    out += (flags & ERR_TXT_STRING) != 0 ? std::string(":") + data + "\n" : "\n";
  }
  return out;
}

// Legacy-encrypted blocks are decrypted with this password.
const char* const kPassword = "fuzz";

Result toolkit(const std::string& text, const char* wanted) {
  ERR_clear_error();
  orvel::BioPtr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  unsigned char* der = nullptr;
  long len = 0;
  char* name = nullptr;
  const char* pass = kPassword;
  Result r;
  r.ok = PEM_bytes_read_bio(&der, &len, &name, wanted, bio.get(), password_callback, &pass) == 1;
  if (r.ok) {
    r.name = name;
    r.der.assign(reinterpret_cast<char*>(der), static_cast<size_t>(len));
  }
  OPENSSL_free(der);
  OPENSSL_free(name);
  r.errors = take_errors();
  return r;
}

Result library(const std::string& text, orvel::pem::Wanted wanted) {
  ERR_clear_error();
  const orvel::SecretBytes bytes(text.begin(), text.end());
  orvel::pem::Block block;
  const char* pass = kPassword;
  Result r;
  r.ok = orvel::pem::read_block(bytes, wanted, password_callback, &pass, &block);
  if (r.ok) {
    r.name.assign(block.name.begin(), block.name.end());
    r.der.assign(block.data.begin(), block.data.end());
  }
  r.errors = take_errors();
  return r;
}

}  // namespace

int LLVMFuzzerInitialize(int*, char***) {
  start();
  return 0;
}

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Run run;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const struct {
    const char* name;
    orvel::pem::Wanted wanted;
  } kinds[] = {{PEM_STRING_X509_TRUSTED, orvel::pem::Wanted::kCertificate},
               {PEM_STRING_EVP_PKEY, orvel::pem::Wanted::kPrivateKey}};
  for (const auto& kind : kinds) {
    const Result a = toolkit(text, kind.name);
    const Result b = library(text, kind.wanted);
    if (a.ok != b.ok || a.name != b.name || a.der != b.der || a.errors != b.errors) abort();
  }
  return 0;
}
