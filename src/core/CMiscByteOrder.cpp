// Big-endian reads and byte reversal for the engine's file formats.
#include "core/CMisc.h"

#include <cstring>

int32_t CMisc::GetBigEndianShort(const void *p) {
    const unsigned char *b = static_cast<const unsigned char *>(p);
    // The two bytes are joined unsigned and the cast to int16_t then brings in the sign: FF FE
    // becomes 0xFFFE and is returned as -2, while 01 02 gives 258.
    return static_cast<int16_t>(static_cast<uint16_t>((b[0] << 8) | b[1]));
}

int32_t CMisc::GetBigEndianInt(const void *p) {
    const unsigned char *b = static_cast<const unsigned char *>(p);
    // Each byte is widened to 32 unsigned bits before its shift, because a first byte of 0x80 or
    // more moved up by 24 would not fit a signed int.
    uint32_t v = (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
                 (static_cast<uint32_t>(b[2]) << 8) | static_cast<uint32_t>(b[3]);
    return static_cast<int32_t>(v);
}

float CMisc::GetBigEndianFloat(const void *p) {
    uint32_t bits = static_cast<uint32_t>(GetBigEndianInt(p));
    float f;
    // The bits are copied, not converted by value, so 3F 80 00 00 gives 1.0f.
    memcpy(&f, &bits, sizeof f);
    return f;
}

double CMisc::GetBigEndianDouble(const void *p) {
    unsigned char bytes[8];
    ReverseBytes(p, bytes, 8);
    double d;
    memcpy(&d, bytes, sizeof d);
    return d;
}

void CMisc::SwapEndianFloatArray(void *values, long count) {
    if (!values || count <= 0) return;
    unsigned char *p = static_cast<unsigned char *>(values);
    for (long i = 0; i < count; ++i) ReverseBytesInPlace(p + i * 4, 4);
}

void CMisc::SwapEndianDoubleArray(void *values, long count) {
    if (!values || count <= 0) return;
    unsigned char *p = static_cast<unsigned char *>(values);
    for (long i = 0; i < count; ++i) ReverseBytesInPlace(p + i * 8, 8);
}

void CMisc::ReverseBytes(const void *src, void *dst, long count) {
    if (!src || !dst || count <= 0) return;
    const unsigned char *s = static_cast<const unsigned char *>(src);
    unsigned char *d = static_cast<unsigned char *>(dst);
    // With the same start, copying would overwrite bytes not yet read, so the bytes are swapped in
    // place. Ranges that overlap in another way must not be passed.
    if (s == d) {
        ReverseBytesInPlace(d, count);
        return;
    }
    for (long i = 0; i < count; ++i) d[count - 1 - i] = s[i];
}

void CMisc::ReverseBytesInPlace(void *p, long count) {
    if (!p || count <= 1) return;
    unsigned char *b = static_cast<unsigned char *>(p);
    // The indexes close in from both ends, so four bytes take two swaps and an odd count leaves
    // its middle byte alone.
    for (long i = 0, j = count - 1; i < j; ++i, --j) {
        unsigned char t = b[i];
        b[i] = b[j];
        b[j] = t;
    }
}
