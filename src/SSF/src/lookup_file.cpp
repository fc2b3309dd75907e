/*
 * Loads the certificates and CRLs of a file into the store behind an X509 lookup. The whole file
 * is first read into a wiping buffer through read_regular_file, then parsed from a memory BIO: PEM
 * yields every certificate and CRL, DER yields one certificate. A read failure leaves error
 * entries that depend on the file type. Null arguments or an unknown type return 0 before anything
 * is read.
 */
#include "lookup_file.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <cerrno>

#include "file_read.h"
#include "ossl_ptr.h"

namespace {

struct X509InfoStackFree {
  void operator()(STACK_OF(X509_INFO) * s) const noexcept {
    sk_X509_INFO_pop_free(s, X509_INFO_free);
  }
};

// Returns how many certificates and CRLs went into the store. It stops at the first add that fails
// and returns the count so far, so a failure after two added objects still returns 2. For example,
// a file with two certificates and one CRL returns 3.
int add_pem(X509_STORE* store, BIO* in) {
  std::unique_ptr<STACK_OF(X509_INFO), X509InfoStackFree> infos(
      PEM_X509_INFO_read_bio(in, nullptr, nullptr, const_cast<char*>("")));
  if (!infos) {
    ERR_raise(ERR_LIB_X509, ERR_R_PEM_LIB);
    return 0;
  }
  int count = 0;
  for (int i = 0; i < sk_X509_INFO_num(infos.get()); ++i) {
    const X509_INFO* info = sk_X509_INFO_value(infos.get(), i);
    if (info->x509 != nullptr) {
      if (!X509_STORE_add_cert(store, info->x509)) return count;
      ++count;
    }
    if (info->crl != nullptr) {
      if (!X509_STORE_add_crl(store, info->crl)) return count;
      ++count;
    }
  }
  // Only a file with no certificate and no CRL at all reaches this point with 0, since a failed
  // first add has already returned.
  if (count == 0) ERR_raise(ERR_LIB_X509, X509_R_NO_CERTIFICATE_OR_CRL_FOUND);
  return count;
}

int add_der(X509_STORE* store, BIO* in) {
  orvel::X509Ptr cert(d2i_X509_bio(in, nullptr));
  if (!cert) {
    ERR_raise(ERR_LIB_X509, ERR_R_ASN1_LIB);
    return 0;
  }
  // Gives 1 when the certificate was added and 0 when it was not; the BIO is read for one
  // certificate only.
  return X509_STORE_add_cert(store, cert.get());
}

}  // namespace

int ssf_lookup_load_file(X509_LOOKUP* lookup, const char* file, int type) {
  // Null arguments fail without any entry in the error queue.
  if (lookup == nullptr || file == nullptr) return 0;
  X509_STORE* store = X509_LOOKUP_get_store(lookup);
  if (type != X509_FILETYPE_PEM && type != X509_FILETYPE_ASN1) {
    ERR_raise(ERR_LIB_X509, X509_R_BAD_X509_FILETYPE);
    return 0;
  }
  orvel::SecretBytes bytes;
  if (!orvel::read_regular_file(file, &bytes)) {
    // The toolkit opens a PEM file with BIO_new_file, a DER one with
    // BIO_read_filename, which does not tell a missing file apart.
    const int err = errno;
    if (type == X509_FILETYPE_PEM) {
      orvel::raise_file_open_error(file, "r", err);
    } else {
      ERR_raise_data(ERR_LIB_SYS, err, "calling fopen(%s, %s)", file, "r");
      ERR_raise(ERR_LIB_BIO, ERR_R_SYS_LIB);
    }
    ERR_raise(ERR_LIB_X509, ERR_R_SYS_LIB);
    return 0;
  }
  // An empty file still gets a non-null buffer of length 0, so the parser runs and raises its own
  // error for finding nothing.
  static const unsigned char kEmpty[1] = {0};
  orvel::BioPtr in(
      BIO_new_mem_buf(bytes.empty() ? kEmpty : bytes.data(), static_cast<int>(bytes.size())));
  if (!in) return 0;
  return type == X509_FILETYPE_PEM ? add_pem(store, in.get()) : add_der(store, in.get());
}
