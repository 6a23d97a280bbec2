// The password stream cipher: RC4 key schedule and output step, and the
// 100-byte key made from a password.
#include <cstring>

#include "engine/internal.h"

PEL_PER_THREAD CipherState Cipher = {};

void CipherInit(CipherState* state, const uint8_t* key, uint32_t len) {
  for (int k = 0; k < 256; k++) state->S[k] = static_cast<uint8_t>(k);
  uint8_t j = 0;
  uint32_t ki = 0;
  for (int k = 0; k < 256; k++) {
    j = static_cast<uint8_t>(j + state->S[k] + key[ki]);
    uint8_t t = state->S[k];
    state->S[k] = state->S[j];
    state->S[j] = t;
    if (++ki == len) ki = 0;
  }
  state->I = 0;
  state->J = 0;
}

void CipherApply(CipherState* state, uint8_t* data, uint32_t len) {
  uint8_t i = state->I, j = state->J;
  uint8_t* S = state->S;
  for (uint32_t n = 0; n < len; n++) {
    i = static_cast<uint8_t>(i + 1);
    uint8_t si = S[i];
    j = static_cast<uint8_t>(j + si);
    uint8_t sj = S[j];
    S[i] = sj;
    S[j] = si;
    data[n] ^= S[static_cast<uint8_t>(si + sj)];
  }
  state->I = i;
  state->J = j;
}

void MakeCipherKey(const char* password, uint8_t key[CIPHER_KEY_SIZE]) {
  // The filler is the same for every key, for writer and reader alike.
  uint8_t work[256];
  for (int k = 0; k < 256; k++) work[k] = static_cast<uint8_t>((k * 167 + 0x3D) ^ 0xA5);
  size_t n = std::strlen(password);
  if (n > 79) n = 79;  // the password buffer holds 79 characters and the zero
  std::memcpy(work, password, n);
  work[n] = 0;
  std::memcpy(key, work, CIPHER_KEY_SIZE);
}
