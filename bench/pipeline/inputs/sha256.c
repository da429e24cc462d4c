/* SHA-256 over a buffer: the compression function, padding and a multi-buffer driver. */
#include <stddef.h>
#include <stdint.h>
#include <string.h>

/* Between calls used stays in 0 to 63, because a full block is compressed at once. length counts
   all bytes passed to sha256_update, padding included. */
typedef struct {
  uint32_t state[8];
  uint64_t length;
  uint8_t block[64];
  size_t used;
} Sha256;

static const uint32_t k[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
    0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
    0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
    0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
    0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
    0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
    0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
    0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
    0xc67178f2};

/* n must be 1 to 31: a shift by 32 would be undefined. */
static uint32_t rotr(uint32_t x, unsigned n) { return (x >> n) | (x << (32 - n)); }
static uint32_t ch(uint32_t x, uint32_t y, uint32_t z) { return (x & y) ^ (~x & z); }
static uint32_t maj(uint32_t x, uint32_t y, uint32_t z) { return (x & y) ^ (x & z) ^ (y & z); }
static uint32_t big0(uint32_t x) { return rotr(x, 2) ^ rotr(x, 13) ^ rotr(x, 22); }
static uint32_t big1(uint32_t x) { return rotr(x, 6) ^ rotr(x, 11) ^ rotr(x, 25); }
static uint32_t small0(uint32_t x) { return rotr(x, 7) ^ rotr(x, 18) ^ (x >> 3); }
static uint32_t small1(uint32_t x) { return rotr(x, 17) ^ rotr(x, 19) ^ (x >> 10); }

/* Reads big-endian on any host. The casts come before the shifts so that a high byte cannot
   overflow int. */
static uint32_t load_be32(const uint8_t *p) {
  return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

static void store_be32(uint8_t *p, uint32_t v) {
  p[0] = (uint8_t)(v >> 24);
  p[1] = (uint8_t)(v >> 16);
  p[2] = (uint8_t)(v >> 8);
  p[3] = (uint8_t)v;
}

static void compress(uint32_t state[8], const uint8_t block[64]) {
  uint32_t w[64];
  for (int i = 0; i < 16; ++i)
    w[i] = load_be32(block + 4 * i);
  /* Expands the 16 message words to 64, each from four earlier ones, so the loop must run upwards. */
  for (int i = 16; i < 64; ++i)
    w[i] = small1(w[i - 2]) + w[i - 7] + small0(w[i - 15]) + w[i - 16];
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
  /* The registers shift down by one each round, and only e and a take new values. Assigning from h
     towards a reads each old value before it is overwritten, and t1 and t2 must be computed first. */
  for (int i = 0; i < 64; ++i) {
    uint32_t t1 = h + big1(e) + ch(e, f, g) + k[i] + w[i];
    uint32_t t2 = big0(a) + maj(a, b, c);
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  /* Adding the working values to the old state chains this block to those before it. */
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
}

void sha256_init(Sha256 *s) {
  static const uint32_t initial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                      0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  memcpy(s->state, initial, sizeof initial);
  s->length = 0;
  s->used = 0;
}

void sha256_update(Sha256 *s, const uint8_t *data, size_t size) {
  s->length += size;
  while (size > 0) {
    /* Tops up the partial block first. With used at 60 and 10 bytes to add, 4 complete the block
       and the other 6 start the next. */
    size_t take = 64 - s->used;
    if (take > size)
      take = size;
    memcpy(s->block + s->used, data, take);
    s->used += take;
    data += take;
    size -= take;
    if (s->used == 64) {
      compress(s->state, s->block);
      s->used = 0;
    }
  }
}

void sha256_final(Sha256 *s, uint8_t digest[32]) {
  /* Taken before padding, because the updates below increase length as well. */
  uint64_t bits = s->length * 8;
  uint8_t pad = 0x80;
  sha256_update(s, &pad, 1);
  uint8_t zero = 0;
  /* Leaves 8 bytes for the length. A 60-byte message has used at 61 after the 0x80 byte, so three
     zeros finish that block and 56 more go into the next. */
  while (s->used != 56)
    sha256_update(s, &zero, 1);
  uint8_t length[8];
  for (int i = 0; i < 8; ++i)
    length[i] = (uint8_t)(bits >> (56 - 8 * i));
  /* These 8 bytes fill the block exactly and trigger the last compression, so state is complete
     when the digest is stored. */
  sha256_update(s, length, 8);
  for (int i = 0; i < 8; ++i)
    store_be32(digest + 4 * i, s->state[i]);
}

void sha256(const uint8_t *data, size_t size, uint8_t digest[32]) {
  Sha256 s;
  sha256_init(&s);
  sha256_update(&s, data, size);
  sha256_final(&s, digest);
}

/* Hashes count buffers of the same size and folds the digests into one word. */
uint32_t sha256_many(const uint8_t *const *buffers, size_t count, size_t size) {
  /* The index is added to each word before the XOR, so the result depends on buffer order and
     equal digests need not cancel. With count 0 it stays 0. */
  uint32_t folded = 0;
  for (size_t i = 0; i < count; ++i) {
    uint8_t digest[32];
    sha256(buffers[i], size, digest);
    for (int j = 0; j < 32; j += 4)
      folded ^= load_be32(digest + j) + (uint32_t)i;
  }
  return folded;
}

/* HMAC-SHA-256 with a key of at most 64 bytes. */
void hmac_sha256(const uint8_t *key, size_t keySize, const uint8_t *data, size_t size,
                 uint8_t mac[32]) {
  uint8_t pad[64];
  uint8_t inner[32];
  Sha256 s;
  /* Bytes beyond the key keep the fill value, as if the key were extended with zeros to 64 bytes. */
  memset(pad, 0x36, sizeof pad);
  for (size_t i = 0; i < keySize && i < 64; ++i)
    pad[i] ^= key[i];
  sha256_init(&s);
  sha256_update(&s, pad, 64);
  sha256_update(&s, data, size);
  sha256_final(&s, inner);
  /* The pad is rebuilt from the key, since the first pass left it mixed with the other constant. */
  memset(pad, 0x5c, sizeof pad);
  for (size_t i = 0; i < keySize && i < 64; ++i)
    pad[i] ^= key[i];
  /* sha256_final leaves padding in the state, so s must be initialised again before the outer
     hash. */
  sha256_init(&s);
  sha256_update(&s, pad, 64);
  sha256_update(&s, inner, 32);
  sha256_final(&s, mac);
}
