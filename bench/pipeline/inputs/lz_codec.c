/* A small LZ77 codec with a hash-chain match finder, run-length literals and a checksum. */
#include <stddef.h>
#include <stdint.h>
#include <string.h>

/* WINDOW is a power of two so that a position can be masked into a chain slot. MIN_MATCH equals
   the four bytes that hash4 reads. */
enum { WINDOW = 1 << 15, HASH_BITS = 14, MIN_MATCH = 4, MAX_MATCH = 258 };

/* head holds the newest position for each hash, or -1; chain holds, by position modulo WINDOW, the
   previous position with the same hash. Positions must fit int32_t. */
typedef struct {
  int32_t head[1 << HASH_BITS];
  int32_t chain[WINDOW];
} MatchFinder;

/* Needs four readable bytes at p. The top bits of the product are kept because they depend on the
   most input bits; memcpy allows unaligned positions. */
static uint32_t hash4(const uint8_t *p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return (v * 2654435761u) >> (32 - HASH_BITS);
}

static size_t match_length(const uint8_t *a, const uint8_t *b, size_t limit) {
  size_t n = 0;
  while (n < limit && a[n] == b[n])
    ++n;
  return n;
}

static void insert(MatchFinder *mf, const uint8_t *data, size_t pos) {
  uint32_t h = hash4(data + pos);
  mf->chain[pos & (WINDOW - 1)] = mf->head[h];
  mf->head[h] = (int32_t)pos;
}

static size_t find_match(const MatchFinder *mf, const uint8_t *data, size_t pos, size_t end,
                         size_t *distance, int depth) {
  size_t best = 0;
  int32_t candidate = mf->head[hash4(data + pos)];
  size_t limit = end - pos < MAX_MATCH ? end - pos : MAX_MATCH;
  while (candidate >= 0 && depth-- > 0) {
    size_t cand = (size_t)candidate;
    /* At a distance of WINDOW or more the chain slot may belong to a newer position. Links lead to
       ever older positions, so the search can stop here. */
    if (pos - cand > WINDOW - 1)
      break;
    size_t len = match_length(data + cand, data + pos, limit);
    /* Strictly longer only: among equal lengths the nearest candidate wins, which keeps the
       distance small. */
    if (len > best) {
      best = len;
      *distance = pos - cand;
      if (len == limit)
        break;
    }
    candidate = mf->chain[cand & (WINDOW - 1)];
  }
  return best;
}

static uint8_t *put_varint(uint8_t *out, uint32_t v) {
  /* Low seven bits go first, with the high bit set while more follow: 300 becomes 0xAC 0x02. */
  while (v >= 0x80) {
    *out++ = (uint8_t)(v | 0x80);
    v >>= 7;
  }
  *out++ = (uint8_t)v;
  return out;
}

static const uint8_t *get_varint(const uint8_t *in, uint32_t *v) {
  uint32_t result = 0;
  int shift = 0;
  while (*in & 0x80) {
    result |= (uint32_t)(*in++ & 0x7f) << shift;
    shift += 7;
  }
  *v = result | ((uint32_t)*in++ << shift);
  return in;
}

static uint8_t *flush_literals(uint8_t *out, const uint8_t *start, size_t count) {
  if (count == 0)
    return out;
  /* A clear low bit marks a literal run, so five literals give token 10. A match sets the bit:
     length 10 gives ((10 - 4) << 1) | 1 = 13. */
  out = put_varint(out, (uint32_t)(count << 1));
  memcpy(out, start, count);
  return out + count;
}

/* Output needs room for size + size / 64 + 16 bytes. */
size_t lz_compress(MatchFinder *mf, const uint8_t *data, size_t size, uint8_t *out, int depth) {
  uint8_t *begin = out;
  /* chain needs no reset, since a slot is written before head can lead to it. */
  for (size_t i = 0; i < (1u << HASH_BITS); ++i)
    mf->head[i] = -1;
  size_t pos = 0, literalStart = 0;
  while (pos + MIN_MATCH <= size) {
    size_t distance = 0;
    size_t len = find_match(mf, data, pos, size, &distance, depth);
    if (len >= MIN_MATCH) {
      out = flush_literals(out, data + literalStart, pos - literalStart);
      out = put_varint(out, (uint32_t)(((len - MIN_MATCH) << 1) | 1));
      out = put_varint(out, (uint32_t)distance);
      /* Positions inside the match are inserted too, so later matches can start there. The bound
         keeps hash4 within the input. */
      for (size_t j = 0; j < len && pos + j + MIN_MATCH <= size; ++j)
        insert(mf, data, pos + j);
      pos += len;
      literalStart = pos;
    } else {
      insert(mf, data, pos);
      ++pos;
    }
  }
  out = flush_literals(out, data + literalStart, size - literalStart);
  return (size_t)(out - begin);
}

/* Returns the decoded size. Zero means a rejected token or an empty stream. */
size_t lz_decompress(const uint8_t *in, size_t size, uint8_t *out, size_t capacity) {
  const uint8_t *end = in + size;
  uint8_t *begin = out;
  while (in < end) {
    uint32_t token;
    in = get_varint(in, &token);
    if (token & 1) {
      uint32_t distance;
      in = get_varint(in, &distance);
      size_t len = (token >> 1) + MIN_MATCH;
      if ((size_t)(out - begin) < distance || (size_t)(out - begin) + len > capacity)
        return 0;
      const uint8_t *from = out - distance;
      /* Copies forward byte by byte because the ranges may overlap: distance 1 and length 5 repeat
         the last byte five times. */
      for (size_t i = 0; i < len; ++i)
        out[i] = from[i];
      out += len;
    } else {
      size_t count = token >> 1;
      if ((size_t)(out - begin) + count > capacity || (size_t)(end - in) < count)
        return 0;
      memcpy(out, in, count);
      in += count;
      out += count;
    }
  }
  return (size_t)(out - begin);
}

uint32_t adler32(const uint8_t *data, size_t size) {
  uint32_t a = 1, b = 0;
  while (size > 0) {
    /* 5552 bytes is the longest run for which b cannot overflow 32 bits before the modulo. */
    size_t chunk = size < 5552 ? size : 5552;
    size -= chunk;
    for (size_t i = 0; i < chunk; ++i) {
      a += data[i];
      b += a;
    }
    data += chunk;
    a %= 65521;
    b %= 65521;
  }
  return (b << 16) | a;
}

/* Round trip; returns the checksum of the decoded data, 0 on a mismatch. */
uint32_t lz_round_trip(MatchFinder *mf, const uint8_t *data, size_t size, uint8_t *packed,
                       uint8_t *unpacked) {
  size_t packedSize = lz_compress(mf, data, size, packed, 32);
  size_t unpackedSize = lz_decompress(packed, packedSize, unpacked, size);
  if (unpackedSize != size || memcmp(data, unpacked, size) != 0)
    return 0;
  return adler32(unpacked, unpackedSize);
}
