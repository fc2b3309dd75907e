/*
 * Opens a PKCS#12 structure. First the MAC is verified, which also settles whether an empty
 * password means no password or "". Then each authenticated safe is unpacked and its bags are
 * walked recursively into one Found: the first private key, when the caller asks for one, and
 * every X.509 certificate in file order. PBE algorithms must pass ssf_pkcs12_pbe_ok before
 * anything is decrypted, and keys are decoded with SSF_PKCS82PKEY. Finally the first certificate
 * that matches the key goes to *cert, and the others are appended to *ca.
 */
#include "pkcs12/pkcs12_parse.h"

#include <openssl/err.h>
#include <openssl/x509.h>

#include "keys/key_decoding.h"
#include "ossl_ptr.h"
#include "pkcs12/pkcs12_authsafe.h"
#include "pkcs12/pkcs12_mac.h"
#include "pkcs12/pkcs12_pbe.h"

namespace {

using orvel::EvpPkeyPtr;
using orvel::X509Ptr;
using orvel::X509StackPtr;

// Frees each bag and then the stack itself.
void free_safebags(STACK_OF(PKCS12_SAFEBAG) * s) {
  sk_PKCS12_SAFEBAG_pop_free(s, PKCS12_SAFEBAG_free);
}
void free_p7s(STACK_OF(PKCS7) * s) { sk_PKCS7_pop_free(s, PKCS7_free); }
using SafeBagsPtr =
    std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), orvel::Free<STACK_OF(PKCS12_SAFEBAG), free_safebags>>;
using Pkcs7StackPtr = std::unique_ptr<STACK_OF(PKCS7), orvel::Free<STACK_OF(PKCS7), free_p7s>>;
using P8Ptr = std::unique_ptr<PKCS8_PRIV_KEY_INFO,
                              orvel::Free<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free>>;

// Nested safeContents bags deeper than this are refused.
constexpr int kMaxBagDepth = 8;

// Holds what the walk collects: at most one key, and a stack that owns each certificate pushed
// onto it. Making the stack can fail, which SSF_PKCS12_parse checks before using it.
struct Found {
  EvpPkeyPtr key;
  X509StackPtr certs{sk_X509_new_null()};
};

// Declared ahead because parse_bag and parse_bags call each other.
bool parse_bags(const STACK_OF(PKCS12_SAFEBAG) * bags, const char* pass, bool want_key,
                Found* found, int depth);

// Gives false when the key does not decode; found->key is then left empty.
bool take_key(const PKCS8_PRIV_KEY_INFO* p8, Found* found) {
  found->key.reset(SSF_PKCS82PKEY(p8));
  return static_cast<bool>(found->key);
}

// Sets the certificate's local key id and friendly name from the bag.
bool copy_cert_attributes(const PKCS12_SAFEBAG* bag, X509* x) {
  // localKeyID is copied only when it is an octet string; any other type is ignored.
  const ASN1_TYPE* lkid = PKCS12_SAFEBAG_get0_attr(bag, NID_localKeyID);
  if (lkid != nullptr && lkid->type == V_ASN1_OCTET_STRING &&
      !X509_keyid_set1(x, lkid->value.octet_string->data, lkid->value.octet_string->length))
    return false;
  const ASN1_TYPE* fname = PKCS12_SAFEBAG_get0_attr(bag, NID_friendlyName);
  if (fname != nullptr && fname->type == V_ASN1_BMPSTRING) {
    unsigned char* utf8 = nullptr;
    int len = ASN1_STRING_to_UTF8(&utf8, fname->value.bmpstring);
    orvel::BytesPtr owner(utf8);
    // A friendly name that fails UTF-8 conversion (len < 0) is skipped and does not fail the bag.
    if (len >= 0 && !X509_alias_set1(x, utf8, len)) return false;
  }
  return true;
}

bool parse_bag(const PKCS12_SAFEBAG* bag, const char* pass, bool want_key, Found* found,
               int depth) {
  switch (PKCS12_SAFEBAG_get_nid(bag)) {
    case NID_keyBag:
      // Only the first key is kept. When want_key is false, meaning the caller passed no pkey, key
      // bags are skipped without decrypting them.
      if (!want_key || found->key) return true;
      return take_key(PKCS12_SAFEBAG_get0_p8inf(bag), found);
    case NID_pkcs8ShroudedKeyBag: {
      if (!want_key || found->key) return true;
      const X509_ALGOR* alg = nullptr;
      if (const X509_SIG* sig = PKCS12_SAFEBAG_get0_pkcs8(bag); sig != nullptr)
        X509_SIG_get0(sig, &alg, nullptr);
      // The algorithm stays null when the bag has no X509_SIG; the check runs before any
      // decryption is tried.
      if (!ssf_pkcs12_pbe_ok(alg)) return false;
      P8Ptr p8(PKCS12_decrypt_skey(bag, pass, -1));
      return p8 && take_key(p8.get(), found);
    }
    case NID_certBag: {
      // Certificate bags that hold something other than an X.509 certificate are skipped.
      if (PKCS12_SAFEBAG_get_bag_nid(bag) != NID_x509Certificate) return true;
      X509Ptr x(PKCS12_SAFEBAG_get1_cert(bag));
      if (!x || !copy_cert_attributes(bag, x.get()) || !sk_X509_push(found->certs.get(), x.get()))
        return false;
      // The stack now owns the certificate; if the push fails, x frees it instead.
      x.release();
      return true;
    }
    case NID_safeContentsBag:
      // Top-level bags are at depth 0. A safeContents bag met at depth 8 fails the whole parse.
      if (depth >= kMaxBagDepth) {
        ERR_raise(ERR_LIB_PKCS12, PKCS12_R_PARSE_ERROR);
        return false;
      }
      return parse_bags(PKCS12_SAFEBAG_get0_safes(bag), pass, want_key, found, depth + 1);
    default:
      // CRL and secret bags are not the caller's business.
      return true;
  }
}

bool parse_bags(const STACK_OF(PKCS12_SAFEBAG) * bags, const char* pass, bool want_key,
                Found* found, int depth) {
  // Stops at the first bag that fails.
  for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i)
    if (!parse_bag(sk_PKCS12_SAFEBAG_value(bags, i), pass, want_key, found, depth)) return false;
  return true;
}

bool parse_auth_safes(PKCS12* p12, const char* pass, bool want_key, Found* found) {
  Pkcs7StackPtr safes(PKCS12_unpack_authsafes(p12));
  if (!safes) return false;
  for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
    PKCS7* p7 = sk_PKCS7_value(safes.get(), i);
    SafeBagsPtr bags;
    // Plain data is unpacked directly, and encrypted data only after its algorithm passes the
    // check. Any other content type is skipped.
    switch (OBJ_obj2nid(p7->type)) {
      case NID_pkcs7_data:
        bags.reset(PKCS12_unpack_p7data(p7));
        break;
      case NID_pkcs7_encrypted:
        if (p7->d.encrypted != nullptr && p7->d.encrypted->enc_data != nullptr &&
            !ssf_pkcs12_pbe_ok(p7->d.encrypted->enc_data->algorithm))
          return false;
        bags.reset(PKCS12_unpack_p7encdata(p7, pass, -1));
        break;
      default:
        continue;
    }
    // A safe that cannot be unpacked, for example because decryption failed, fails the whole
    // parse.
    if (!bags || !parse_bags(bags.get(), pass, want_key, found, 0)) return false;
  }
  return true;
}

// The password that opens the MAC (null, "" or pass), or false.
bool check_mac(PKCS12* p12, const char** pass) {
  // What keeps every MAC from being computed (no MAC data, an iteration
  // count above the limit) is reported once, before any derivation.
  if (Pkcs12MacInput in; !ssf_pkcs12_mac_input(p12, &in)) {
    // This error is raised once, before any key derivation, when no MAC can be computed at all.
    ERR_raise(ERR_LIB_PKCS12, PKCS12_R_MAC_VERIFY_FAILURE);
    return false;
  }
  // An absent password is tried first, then "". *pass is set to whichever opened the MAC, so the
  // later decryption uses the same one.
  if (*pass == nullptr || **pass == '\0') {
    // No password and an empty one are different PKCS#12 passwords.
    if (SSF_PKCS12_verify_mac(p12, nullptr, 0)) {
      *pass = nullptr;
    } else if (SSF_PKCS12_verify_mac(p12, "", 0)) {
      *pass = "";
    } else {
      ERR_raise(ERR_LIB_PKCS12, PKCS12_R_MAC_VERIFY_FAILURE);
      return false;
    }
    return true;
  }
  // The -1 length makes the password's length be taken up to its terminating zero.
  if (!SSF_PKCS12_verify_mac(p12, *pass, -1)) {
    ERR_raise(ERR_LIB_PKCS12, PKCS12_R_MAC_VERIFY_FAILURE);
    return false;
  }
  return true;
}

}  // namespace

// Returns 1 or 0. *pkey and *cert are nulled first and set only on full success, while *ca is
// appended to rather than replaced. For example, a file with a key and certificates A (which
// matches the key), B and C gives *cert = A, and B and C added to *ca.
int SSF_PKCS12_parse(PKCS12* p12, const char* pass, EVP_PKEY** pkey, X509** cert,
                     STACK_OF(X509) * *ca) {
  if (pkey != nullptr) *pkey = nullptr;
  if (cert != nullptr) *cert = nullptr;
  if (p12 == nullptr) {
    ERR_raise(ERR_LIB_PKCS12, PKCS12_R_INVALID_NULL_PKCS12_POINTER);
    return 0;
  }
  // pass may be rewritten here to null or "", whichever opened the MAC.
  if (!check_mac(p12, &pass)) return 0;
  Found found;
  if (!found.certs) {
    ERR_raise(ERR_LIB_PKCS12, ERR_R_MALLOC_FAILURE);
    return 0;
  }
  // No key is decoded when pkey is null; every certificate then goes to the CA list.
  if (!parse_auth_safes(p12, pass, pkey != nullptr, &found)) {
    ERR_raise(ERR_LIB_PKCS12, PKCS12_R_PARSE_ERROR);
    return 0;
  }

  // The first certificate that matches the key is the key's; the others, in
  // file order, go to the CA list.
  X509Ptr key_cert;
  X509StackPtr others(sk_X509_new_null());
  if (!others) return 0;
  // sk_X509_shift takes the certificates out in file order, and x now owns each one.
  while (X509* raw = sk_X509_shift(found.certs.get())) {
    X509Ptr x(raw);
    // A certificate is matched only when there is a key and the caller wants *cert, and only until
    // the first match.
    if (found.key && cert != nullptr && !key_cert) {
      // The error mark drops the entries that a mismatch leaves behind.
      ERR_set_mark();
      int match = X509_check_private_key(x.get(), found.key.get());
      ERR_pop_to_mark();
      if (match == 1) {
        key_cert = std::move(x);
        continue;
      }
    }
    // When ca is null, each certificate that does not match is freed at the end of its iteration.
    if (ca != nullptr) {
      if (!sk_X509_push(others.get(), x.get())) return 0;
      x.release();
    }
  }
  if (ca != nullptr && sk_X509_num(others.get()) > 0) {
    bool created = *ca == nullptr;
    if (created && (*ca = sk_X509_new_null()) == nullptr) return 0;
    // The caller's count is recorded so that a failed push can take the list back to it.
    const int before = sk_X509_num(*ca);
    while (X509* raw = sk_X509_shift(others.get())) {
      if (!sk_X509_push(*ca, raw)) {
        X509_free(raw);
        // Leave the caller's list as it was.
        while (sk_X509_num(*ca) > before) X509_free(sk_X509_pop(*ca));
        if (created) {
          sk_X509_free(*ca);
          *ca = nullptr;
        }
        ERR_raise(ERR_LIB_PKCS12, ERR_R_MALLOC_FAILURE);
        return 0;
      }
    }
  }
  if (pkey != nullptr) *pkey = found.key.release();
  if (cert != nullptr) *cert = key_cert.release();
  return 1;
}
