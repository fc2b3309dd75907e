// Profile passwords: the encrypted form kept in configurations and records
// (Base64 of IV, GOST 28147-89 ciphertext and a 4-byte MAC). The owner of
// password texts that wipes them when they are freed is in secret.h.
#ifndef ORVEL_SSF_PASSWORD_H
#define ORVEL_SSF_PASSWORD_H

#include "secret.h"

// Longest password a blob may carry.
constexpr int kMaxPasswordLen = 1023;

// The password in a Base64 blob (without line breaks): new text from the
// toolkit's allocator, or null when the blob does not decode, is too short
// or too long, the cipher is not available or the MAC does not match.
char* DecryptPassword(const char* blob);

#endif
