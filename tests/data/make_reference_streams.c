// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// Derives tests/data/reference_streams.tsv from its first four columns.
//
//   make_reference_streams [reference_streams.tsv] > reference_streams.tsv
//
// Reads the table (from the file named, or from standard input), keeps of
// each row only kind, text, volume and duration_ms, and prints the whole
// table again with the bytes a player hands over for that call: their
// count, their SHA-256 and the first 16 of them in hex.
//
// The program shares no code with signal-dtmf: it is written from the
// arithmetic rules alone, in C with the x87 80-bit long double and the C
// library's sinl, so that the table does not merely repeat what the players
// compute.  It refuses to run where long double is another format (the
// bytes would differ).  Every step below is in long double:
//
//  - Byte count for a duration of D ms: n = round(D * 88.2), to nearest
//    with ties to even (lrintl in the default rounding mode).  One byte per
//    phase step, four bytes a frame at 44,100 frames per second.
//  - A DTMF digit (kind "dtmf"): its row and column frequencies (697, 770,
//    852, 941 and 1209, 1336, 1477, 1633 Hz); a to d count as A to D.  The
//    characters of the text are played in order and the first one that is
//    not a digit ends the call, so "x123" hands over nothing.  Each digit
//    hands over its own n bytes; the stream is the digits' bytes one after
//    another.  Byte i of a digit, for each of its two frequencies f:
//        t = i * (2 * pi);  q = f / 44100;  q = q / 4;  term = sinl(t * q) * V
//    and the sample is the sum of the low and the high term.
//  - A single tone (kind "tone", text the frequency F in Hz, may be
//    negative, never 0):
//        d = 44100 / F;  d = d * 4;  t = (2 * i) * pi  (2 * i an integer);
//        sample = sinl(t / d) * V
//  - V is the volume, 0 to 70.  A sample is rounded to the nearest integer,
//    ties to even, and clamped to -128..127 (only DTMF sums from volume 64
//    up reach past 127); the low 8 bits of the result, in two's complement,
//    are the stored byte.
//  - Durations 0 to 11,337 ms for both kinds: 11,337 ms is the longest
//    whose n bytes, and the one computed past them, fit a buffer of
//    1,000,001 bytes.
//
// SHA-256 is implemented here as well (FIPS 180-4), so the program needs
// nothing but the C library and libm.

#include <errno.h>
#include <float.h>
#include <limits.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// pi to more digits than a long double holds; the compiler rounds it to
// the nearest 64-bit mantissa, the same value as the x87's own constant.
static const long double kPi = 3.14159265358979323846264338327950288L;
static const long double kSampleRate = 44100.0L;
static const long double kBytesPerMs = 88.2L;
enum {
    kMaxVolume = 70,
    // round(11337 * 88.2) + 1 = 999,924 bytes fit a buffer of 1,000,001;
    // 11,338 ms would need 1,000,012.
    kMaxDurationMs = 11337,
};

// ---- SHA-256 -------------------------------------------------------------

struct Sha256 {
    uint32_t h[8];
    uint8_t block[64];
    size_t used;     // bytes in block
    uint64_t length; // bytes hashed so far
};

static const uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

static uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

static void Sha256Init(struct Sha256 *s)
{
    static const uint32_t kInitial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                         0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    memcpy(s->h, kInitial, sizeof kInitial);
    s->used = 0;
    s->length = 0;
}

static void Sha256Block(struct Sha256 *s)
{
    uint32_t w[64];
    for (int i = 0; i < 16; ++i)
        w[i] = (uint32_t)s->block[4 * i] << 24 | (uint32_t)s->block[4 * i + 1] << 16
               | (uint32_t)s->block[4 * i + 2] << 8 | (uint32_t)s->block[4 * i + 3];
    for (int i = 16; i < 64; ++i) {
        const uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = s->h[0], b = s->h[1], c = s->h[2], d = s->h[3];
    uint32_t e = s->h[4], f = s->h[5], g = s->h[6], h = s->h[7];
    for (int i = 0; i < 64; ++i) {
        const uint32_t t1 = h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g))
                            + kRound[i] + w[i];
        const uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    s->h[0] += a;
    s->h[1] += b;
    s->h[2] += c;
    s->h[3] += d;
    s->h[4] += e;
    s->h[5] += f;
    s->h[6] += g;
    s->h[7] += h;
}

static void Sha256Byte(struct Sha256 *s, uint8_t byte)
{
    s->block[s->used++] = byte;
    ++s->length;
    if (s->used == sizeof s->block) {
        Sha256Block(s);
        s->used = 0;
    }
}

// Writes the digest as 64 lower-case hex digits and a terminating NUL.
static void Sha256Hex(struct Sha256 *s, char out[65])
{
    const uint64_t bits = s->length * 8;
    Sha256Byte(s, 0x80);
    while (s->used != 56)
        Sha256Byte(s, 0);
    for (int i = 7; i >= 0; --i)
        Sha256Byte(s, (uint8_t)(bits >> (8 * i)));
    for (int i = 0; i < 8; ++i)
        snprintf(out + 8 * i, 9, "%08x", (unsigned)s->h[i]);
}

// ---- The bytes of a call -------------------------------------------------

// Everything the table says about the bytes of one call.
struct Stream {
    struct Sha256 sha;
    long count;
    uint8_t head[16];
};

static void StreamInit(struct Stream *stream)
{
    Sha256Init(&stream->sha);
    stream->count = 0;
}

// Rounds a sample to the nearest integer, ties to even, clamps it to a
// signed byte and appends its low 8 bits to the stream.
static void StreamSample(struct Stream *stream, long double sample)
{
    long rounded = lrintl(sample);
    if (rounded > 127)
        rounded = 127;
    if (rounded < -128)
        rounded = -128;
    const uint8_t byte = (uint8_t)(rounded & 0xff);
    if (stream->count < (long)sizeof stream->head)
        stream->head[stream->count] = byte;
    ++stream->count;
    Sha256Byte(&stream->sha, byte);
}

// The number of bytes handed over for a duration of `durationMs`.
static long ByteCount(int durationMs) { return lrintl((long double)durationMs * kBytesPerMs); }

// The row and column frequencies of a DTMF digit; 0 when `c` is none.
static int DtmfFrequencies(char c, int *low, int *high)
{
    static const char kKeys[4][5] = {"123A", "456B", "789C", "*0#D"};
    static const int kLow[4] = {697, 770, 852, 941};
    static const int kHigh[4] = {1209, 1336, 1477, 1633};
    if (c >= 'a' && c <= 'd')
        c = (char)(c - 'a' + 'A');
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            if (c != '\0' && kKeys[row][column] == c) {
                *low = kLow[row];
                *high = kHigh[column];
                return 1;
            }
    return 0;
}

// One sine term of a DTMF digit, in the digit player's order of operations.
static long double DtmfTerm(long i, int frequency, int volume)
{
    const long double t = (long double)i * (2.0L * kPi);
    long double q = (long double)frequency / kSampleRate;
    q = q / 4.0L;
    return sinl(t * q) * (long double)volume;
}

static void DtmfStream(struct Stream *stream, const char *digits, int volume, int durationMs)
{
    int low, high;
    for (const char *c = digits; *c != '\0' && DtmfFrequencies(*c, &low, &high); ++c) {
        const long count = ByteCount(durationMs);
        for (long i = 0; i < count; ++i)
            StreamSample(stream, DtmfTerm(i, low, volume) + DtmfTerm(i, high, volume));
    }
}

static void ToneStream(struct Stream *stream, int frequency, int volume, int durationMs)
{
    const long count = ByteCount(durationMs);
    for (long i = 0; i < count; ++i) {
        long double d = kSampleRate / (long double)frequency;
        d = d * 4.0L;
        const long double t = (long double)(2 * i) * kPi;
        StreamSample(stream, sinl(t / d) * (long double)volume);
    }
}

// ---- The table -----------------------------------------------------------

static const char kHeader[] = "kind\ttext\tvolume\tduration_ms\tbytes_handed_over\t"
                              "sha256_of_handed_over_bytes\tfirst_16_bytes_hex\n";

static int ParseInt(const char *text, long min, long max, int *out)
{
    char *end;
    errno = 0;
    const long value = strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < min || value > max)
        return 0;
    *out = (int)value;
    return 1;
}

// Splits `line` at tabs in place into at most `max` fields, the last one
// ending at the next tab; returns the number of fields found.
static int SplitTabs(char *line, char **fields, int max)
{
    int n = 0;
    char *field = line;
    while (n < max) {
        fields[n++] = field;
        char *tab = strchr(field, '\t');
        if (tab == NULL)
            break;
        *tab = '\0';
        field = tab + 1;
    }
    return n;
}

static int Row(char *line, long number)
{
    char *fields[4];
    int volume, durationMs, frequency;
    if (SplitTabs(line, fields, 4) < 4 || !ParseInt(fields[2], 0, kMaxVolume, &volume)
        || !ParseInt(fields[3], 0, kMaxDurationMs, &durationMs)) {
        fprintf(stderr, "line %ld: expected kind, text, volume 0-%d, duration 0-%d ms\n", number,
                kMaxVolume, kMaxDurationMs);
        return 0;
    }

    struct Stream stream;
    StreamInit(&stream);
    if (strcmp(fields[0], "dtmf") == 0) {
        DtmfStream(&stream, fields[1], volume, durationMs);
    } else if (strcmp(fields[0], "tone") == 0 && ParseInt(fields[1], INT_MIN, INT_MAX, &frequency)
               && frequency != 0) {
        ToneStream(&stream, frequency, volume, durationMs);
    } else {
        fprintf(stderr, "line %ld: expected dtmf and digits, or tone and a frequency other than 0\n",
                number);
        return 0;
    }

    char sha[65];
    Sha256Hex(&stream.sha, sha);
    printf("%s\t%s\t%d\t%d\t%ld\t%s\t", fields[0], fields[1], volume, durationMs, stream.count, sha);
    for (long i = 0; i < stream.count && i < (long)sizeof stream.head; ++i)
        printf("%02x", stream.head[i]);
    printf("\n");
    return 1;
}

int main(int argc, char **argv)
{
    if (LDBL_MANT_DIG != 64) {
        fputs("the table is defined by the 80-bit extended long double of x86; this "
              "compiler's long double is another\n",
              stderr);
        return 1;
    }
    FILE *in = stdin;
    if (argc > 2) {
        fprintf(stderr, "usage: %s [reference_streams.tsv]\n", argv[0]);
        return 2;
    }
    if (argc == 2 && (in = fopen(argv[1], "r")) == NULL) {
        perror(argv[1]);
        return 1;
    }

    fputs(kHeader, stdout);
    char line[4096];
    long number = 0;
    while (fgets(line, sizeof line, in) != NULL) {
        ++number;
        const size_t length = strlen(line);
        if (length > 0 && line[length - 1] == '\n')
            line[length - 1] = '\0';
        else if (!feof(in)) {
            fprintf(stderr, "line %ld: too long\n", number);
            return 1;
        }
        if (line[0] == '\0' || (number == 1 && strncmp(line, "kind\t", 5) == 0))
            continue;
        if (!Row(line, number))
            return 1;
    }
    if (ferror(in)) {
        perror("read");
        return 1;
    }
    return fflush(stdout) == 0 ? 0 : 1;
}
