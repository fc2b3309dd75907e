#include "keys/key_decoding.h"

#include <openssl/err.h>
#include <openssl/provider.h>

#include <cstdlib>

namespace {

OSSL_LIB_CTX* g_ctx = nullptr;
OSSL_PROVIDER* g_null = nullptr;

// Runs before the toolkit's own clean-up, which was registered earlier.
void free_ctx() {
  OSSL_PROVIDER_unload(g_null);
  OSSL_LIB_CTX_free(g_ctx);
  g_null = nullptr;
  g_ctx = nullptr;
}

}  // namespace

OSSL_LIB_CTX* ssf_decoderless_libctx() {
  static OSSL_LIB_CTX* const ctx = [] {
    g_ctx = OSSL_LIB_CTX_new();
    // A provider loaded by name keeps the toolkit from activating its
    // default one in this context.
    g_null = g_ctx != nullptr ? OSSL_PROVIDER_load(g_ctx, "null") : nullptr;
    if (g_null == nullptr) {
      OSSL_LIB_CTX_free(g_ctx);
      g_ctx = nullptr;
      return g_ctx;
    }
    atexit(free_ctx);
    return g_ctx;
  }();
  return ctx;
}

EVP_PKEY* SSF_PKCS82PKEY(const PKCS8_PRIV_KEY_INFO* p8) {
  if (OSSL_LIB_CTX* ctx = ssf_decoderless_libctx()) {
    ERR_set_mark();
    EVP_PKEY* key = EVP_PKCS82PKEY_ex(p8, ctx, nullptr);
    ERR_pop_to_mark();
    if (key != nullptr) return key;
  }
  return EVP_PKCS82PKEY(p8);
}
