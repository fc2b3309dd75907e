// PEM blocks of a text in memory, read as the toolkit's PEM_bytes_read_bio
// reads them from a BIO (PEM_read_bio_ex with PEM_FLAG_EAY_COMPATIBLE: the
// same lines, names, headers, Base64 and legacy encryption, the same error
// entries), into holders that are wiped. The toolkit's reader frees its
// Base64 decoder with the block's last Base64 line in it unwiped, even with
// PEM_FLAG_SECURE.
#ifndef ORVEL_SSF_PEM_BLOCKS_H
#define ORVEL_SSF_PEM_BLOCKS_H

#include <openssl/pem.h>

#include "secret.h"

namespace orvel::pem {

struct Block {
  SecretString name;
  SecretBytes data;  // the DER, decrypted when the header said so
};

// Which block names a read takes.
enum class Wanted {
  kCertificate,  // as PEM_STRING_X509_TRUSTED: TRUSTED, X509 or plain CERTIFICATE
  kPrivateKey,   // as PEM_STRING_EVP_PKEY: PKCS#8, encrypted PKCS#8, RSA, DSA, EC
};

// The first wanted block of the text, its legacy encryption removed with
// the password callback. False with the toolkit's error entries (none for
// a block without data).
bool read_block(const SecretBytes& text, Wanted wanted, pem_password_cb* cb, void* u, Block* out);

}  // namespace orvel::pem

#endif
