// Private keys decoded by the toolkit's older functions, which wipe what
// they free. Its decoders (OSSL_DECODER), which PEM_read_bio_PrivateKey,
// d2i_PrivateKey and EVP_PKCS82PKEY try first, copy the key's DER (the PEM
// decoder its text and DER too) into buffers that they free unwiped.
#ifndef ORVEL_KEY_DECODING_H
#define ORVEL_KEY_DECODING_H

#include <openssl/evp.h>
#include <openssl/x509.h>

// A library context with no provider but the null one: the toolkit finds
// no decoder there and goes on with its older functions. Null when it
// cannot be made. Freed at exit.
OSSL_LIB_CTX* ssf_decoderless_libctx();

// EVP_PKCS82PKEY without the decoders. A key that only they can read (one
// whose older decoding needs an algorithm of a provider, as an Ed25519
// key's public key does) is read with them, and so is each key that fails,
// so that failures leave the toolkit's own error entries.
EVP_PKEY* SSF_PKCS82PKEY(const PKCS8_PRIV_KEY_INFO* p8);

#endif
