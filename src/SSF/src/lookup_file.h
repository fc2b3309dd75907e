// Certificates and CRLs of a file into the store of a file lookup, as
// X509_LOOKUP_load_file loads them (the same result, the same entries in
// the error queue), but read as file_read.h reads: the toolkit's own loader
// opens the path with a blocking fopen, and a FIFO there would hold the call.
#ifndef ORVEL_SSF_LOOKUP_FILE_H
#define ORVEL_SSF_LOOKUP_FILE_H

#include <openssl/x509_vfy.h>

// X509_FILETYPE_PEM: every certificate and CRL of the file, none found is a
// failure; X509_FILETYPE_ASN1: one DER certificate. Above 0 when loaded,
// 0 on failure.
int ssf_lookup_load_file(X509_LOOKUP* lookup, const char* file, int type);

#endif
