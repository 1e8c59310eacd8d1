/*
 * Draws premultiplied text sprites into a frame by clipping each one and running a row loop over
 * its visible rows. Sprites go either straight into whole ARGB pixels, or, when grey, into a
 * half-size frame of grey and alpha pairs that is widened to ARGB afterwards. The row loops come
 * in plain, SSE2 and AVX2 forms, and the form is picked once per process through a function
 * pointer. They share one rounding of the division by 255, so a pixel's value does not depend on
 * the processor or on its place in a block.
 */
#include "player/danmaku/danmaku_sprite_blender.h"

#include "player/danmaku/danmaku_text_sprite.h"

#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
// Covers MSVC on x64 too, which has SSE2 but does not define __SSE2__.
#define TAVIMO_DANMAKU_SSE2 1
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
// The per-function target attribute and the processor check used below are GCC and Clang features,
// so other compilers stay with SSE2 or plain code.
#define TAVIMO_DANMAKU_AVX2 1
#endif

namespace tavimo {
namespace {

// x * a / 255 on each byte, rounded as the raster engine rounds.
inline quint32 byteMul(quint32 x, quint32 a)
{
    // Two channels share one multiplication: each product is at most 255 * 255 = 65025, so it
    // stays in its own 16 bits. The next line divides by 255: 200 * 128 = 25600, plus 100, plus
    // 128, shifted by 8 gives 100.
    quint32 t = (x & 0xff00ff) * a;
    t = ((t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    // Alpha and green keep their result in the high byte of each half, where they belong, so the
    // shift down is left out.
    x = (x + ((x >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return x | t;
}

inline void over(quint32 &dst, quint32 src)
{
    // Needs a premultiplied source: no channel exceeds the alpha a, and the scaled destination is
    // at most 255 - a, so no byte carries into the next. Half-covered white (128) over 255 gives
    // 128 + 127 = 255.
    dst = src + byteMul(dst, 255 - (src >> 24));
}

#ifdef TAVIMO_DANMAKU_SSE2
inline __m128i div255(__m128i t)
{
    // Same rounding as byteMul() on eight products; the shifts are logical, so products above
    // 32767 are not taken as negative.
    const __m128i half = _mm_set1_epi16(0x80);
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), half), 8);
}

// Two pixels as 16-bit channels: source over destination.
inline __m128i overWords(__m128i d, __m128i s)
{
    // Word 3 of each pixel is its alpha; copying it over all four words scales every channel by
    // the same factor.
    const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
    const __m128i inverse = _mm_sub_epi16(_mm_set1_epi16(0xff), alpha);
    return _mm_add_epi16(div255(_mm_mullo_epi16(d, inverse)), s);
}

inline void overFour(quint32 *dst, __m128i s01, __m128i s23)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(dst));
    const __m128i d01 = overWords(_mm_unpacklo_epi8(d, zero), s01);
    const __m128i d23 = overWords(_mm_unpackhi_epi8(d, zero), s23);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst), _mm_packus_epi16(d01, d23));
}
#endif

// One grey, alpha pair over another, each byte as over() treats a channel.
inline quint16 overPair(quint16 dst, quint16 src)
{
    const quint32 inverse = 255 - (src >> 8);
    auto mul = [inverse](quint32 x) {
        const quint32 t = x * inverse;
        return (t + (t >> 8) + 0x80) >> 8;
    };
    // mul() gives at most 255, so the alpha result moved up by 8 bits cannot touch the grey one.
    return quint16(src + (mul(dst & 0xff) | (mul(dst >> 8) << 8)));
}

// Grey, alpha pairs over pairs: a grey comment's three colour channels are one, so a frame of
// pairs costs half the work and half the memory of one of whole pixels.
void blendPairRow(quint16 *dst, const uchar *src, int count)
{
    int i = 0;
#ifdef TAVIMO_DANMAKU_SSE2
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = _mm_set1_epi16(0x00ff);
    const __m128i half = _mm_set1_epi16(0x80);
    for (; i + 8 <= count; i += 8) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 2 * i));
        // A clear source leaves the destination as it is, since scaling by 255 / 255 returns its
        // input exactly; skipping only saves work.
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(s, zero)) == 0xffff)
            continue; // the shadow's clear margins
        const __m128i inverse = _mm_sub_epi16(low, _mm_srli_epi16(s, 8));
        auto *at = reinterpret_cast<__m128i *>(dst + i);
        const __m128i d = _mm_loadu_si128(at);
        __m128i g = _mm_mullo_epi16(_mm_and_si128(d, low), inverse);
        __m128i a = _mm_mullo_epi16(_mm_srli_epi16(d, 8), inverse);
        g = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(g, _mm_srli_epi16(g, 8)), half), 8);
        // Alpha stays in the high byte after rounding; masking off the low byte replaces a shift
        // down and back up.
        a = _mm_andnot_si128(low, _mm_add_epi16(_mm_add_epi16(a, _mm_srli_epi16(a, 8)), half));
        _mm_storeu_si128(at, _mm_add_epi8(s, _mm_or_si128(g, a)));
    }
#endif
    for (; i < count; ++i) {
        quint16 s;
        std::memcpy(&s, src + 2 * i, sizeof s);
        if (s >> 8)
            dst[i] = overPair(dst[i], s);
    }
}

// Overwrites the destination instead of blending, so clear pairs must be written as well, or older
// pixels would remain. Grey 0x40 with alpha 0x80 becomes 0x80404040.
void widenPairRow(quint32 *dst, const uchar *src, int count)
{
    int x = 0;
#ifdef TAVIMO_DANMAKU_SSE2
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = _mm_set1_epi32(0xff);
    for (; x + 8 <= count; x += 8) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 2 * x));
        // Eight pairs fill two registers of four pixels; each pair is widened to 32 bits, with
        // grey in bits 0 to 7 and alpha in bits 8 to 15.
        for (int half = 0; half < 2; ++half) {
            const __m128i w = half ? _mm_unpackhi_epi16(p, zero) : _mm_unpacklo_epi16(p, zero);
            const __m128i g = _mm_and_si128(w, low);
            const __m128i argb = _mm_or_si128(_mm_or_si128(g, _mm_slli_epi32(g, 8)),
                                              _mm_or_si128(_mm_slli_epi32(g, 16), _mm_slli_epi32(_mm_srli_epi32(w, 8), 24)));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + x + 4 * half), argb);
        }
    }
#endif
    for (; x < count; ++x) {
        const quint32 g = src[2 * x];
        dst[x] = (quint32(src[2 * x + 1]) << 24) | (g << 16) | (g << 8) | g;
    }
}

void blendGreyRow(quint32 *dst, const uchar *src, int count)
{
    int i = 0;
#ifdef TAVIMO_DANMAKU_SSE2
    const __m128i zero = _mm_setzero_si128();
    for (; i + 4 <= count; i += 4) {
        quint64 raw;
        std::memcpy(&raw, src + 2 * i, sizeof raw);
        if (raw == 0)
            continue; // the shadow's clear margins
        // g0 a0 g1 a1 .. as 16-bit words.
        const __m128i pairs = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(src + 2 * i)), zero);
        // g a g a of one pixel becomes g g g a.
        const __m128i s01 = _mm_shufflehi_epi16(
            _mm_shufflelo_epi16(_mm_unpacklo_epi32(pairs, pairs), _MM_SHUFFLE(1, 0, 0, 0)), _MM_SHUFFLE(1, 0, 0, 0));
        const __m128i s23 = _mm_shufflehi_epi16(
            _mm_shufflelo_epi16(_mm_unpackhi_epi32(pairs, pairs), _MM_SHUFFLE(1, 0, 0, 0)), _MM_SHUFFLE(1, 0, 0, 0));
        overFour(dst + i, s01, s23);
    }
#endif
    for (; i < count; ++i) {
        const quint32 g = src[2 * i];
        const quint32 a = src[2 * i + 1];
        if (a != 0)
            over(dst[i], (a << 24) | (g << 16) | (g << 8) | g);
    }
}

void blendArgbRow(quint32 *dst, const quint32 *src, int count)
{
    int i = 0;
#ifdef TAVIMO_DANMAKU_SSE2
    const __m128i zero = _mm_setzero_si128();
    for (; i + 4 <= count; i += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i));
        // Skips a block only when all four pixels are clear; clear pixels in a mixed block go
        // through the arithmetic and come out unchanged.
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(s, zero)) == 0xffff)
            continue;
        overFour(dst + i, _mm_unpacklo_epi8(s, zero), _mm_unpackhi_epi8(s, zero));
    }
#endif
    for (; i < count; ++i) {
        if (src[i] != 0)
            over(dst[i], src[i]);
    }
}

#ifdef TAVIMO_DANMAKU_AVX2
// Eight pixels at a time where the processor has AVX2 (chosen at run time): the stage's frame is
// bound by this loop.
#define TAVIMO_AVX2 __attribute__((target("avx2")))

TAVIMO_AVX2 inline __m256i byteMulAvx2(__m256i x, __m256i a)
{
    const __m256i colorMask = _mm256_set1_epi32(0x00ff00ff);
    const __m256i half = _mm256_set1_epi16(0x80);
    __m256i rb = _mm256_mullo_epi16(_mm256_and_si256(x, colorMask), a);
    __m256i ag = _mm256_mullo_epi16(_mm256_srli_epi16(x, 8), a);
    rb = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(rb, _mm256_srli_epi16(rb, 8)), half), 8);
    ag = _mm256_andnot_si256(colorMask, _mm256_add_epi16(_mm256_add_epi16(ag, _mm256_srli_epi16(ag, 8)), half));
    return _mm256_or_si256(rb, ag);
}

TAVIMO_AVX2 inline void overEightAvx2(quint32 *dst, __m256i s)
{
    // Each pixel's alpha in both 16-bit halves.
    const __m256i alphaShuffle = _mm256_setr_epi8(3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1, 3, -1, 3,
                                                  -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1);
    // _mm256_shuffle_epi8 works within each 128-bit half, so the index pattern appears twice; -1
    // puts zero in the upper byte of each word.
    const __m256i inverse = _mm256_sub_epi16(_mm256_set1_epi16(0xff), _mm256_shuffle_epi8(s, alphaShuffle));
    auto *at = reinterpret_cast<__m256i *>(dst);
    _mm256_storeu_si256(at, _mm256_add_epi8(s, byteMulAvx2(_mm256_loadu_si256(at), inverse)));
}

TAVIMO_AVX2 void blendGreyRowAvx2(quint32 *dst, const uchar *src, int count)
{
    // g a of one pixel becomes g g g a.
    const __m256i expand = _mm256_setr_epi8(0, 0, 0, 1, 2, 2, 2, 3, 4, 4, 4, 5, 6, 6, 6, 7, 8, 8, 8, 9, 10, 10, 10, 11,
                                            12, 12, 12, 13, 14, 14, 14, 15);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 2 * i));
        if (_mm_testz_si128(raw, raw))
            continue;
        // The eight pairs are copied into both halves because the shuffle cannot cross them: the
        // lower half expands pixels 0 to 3, the upper one 4 to 7.
        overEightAvx2(dst + i, _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(raw), expand));
    }
    blendGreyRow(dst + i, src + 2 * i, count - i);
}

TAVIMO_AVX2 void blendArgbRowAvx2(quint32 *dst, const quint32 *src, int count)
{
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + i));
        if (_mm256_testz_si256(s, s))
            continue;
        overEightAvx2(dst + i, s);
    }
    blendArgbRow(dst + i, src + i, count - i);
}

TAVIMO_AVX2 inline __m256i overSixteenPairs(__m256i d, __m256i s)
{
    const __m256i low = _mm256_set1_epi16(0x00ff);
    const __m256i half = _mm256_set1_epi16(0x80);
    const __m256i inverse = _mm256_sub_epi16(low, _mm256_srli_epi16(s, 8));
    __m256i g = _mm256_mullo_epi16(_mm256_and_si256(d, low), inverse);
    __m256i a = _mm256_mullo_epi16(_mm256_srli_epi16(d, 8), inverse);
    g = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(g, _mm256_srli_epi16(g, 8)), half), 8);
    a = _mm256_andnot_si256(low, _mm256_add_epi16(_mm256_add_epi16(a, _mm256_srli_epi16(a, 8)), half));
    return _mm256_add_epi8(s, _mm256_or_si256(g, a));
}

TAVIMO_AVX2 void blendPairRowAvx2(quint16 *dst, const uchar *src, int count)
{
    // The final block below always spans sixteen pixels; in a shorter row it would start before
    // the row does.
    if (count < 16) {
        blendPairRow(dst, src, count);
        return;
    }
    // The last sixteen pixels, from the row as it was: stored after the blocks before them, the
    // pixels both cover get the same value twice, and no pixel is ever blended one at a time.
    const int last = count - 16;
    // With count 40, last is 24: the loop covers pixels 0 to 31 and this block 24 to 39. It must
    // be read before the loop runs, or pixels 24 to 31 would be blended twice.
    const __m256i lastSource = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + 2 * last));
    const bool lastShows = !_mm256_testz_si256(lastSource, lastSource);
    __m256i lastBlended = _mm256_setzero_si256();
    if (lastShows)
        lastBlended = overSixteenPairs(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(dst + last)), lastSource);
    for (int i = 0; i < last; i += 16) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + 2 * i));
        if (_mm256_testz_si256(s, s))
            continue; // the shadow's clear margins
        auto *at = reinterpret_cast<__m256i *>(dst + i);
        _mm256_storeu_si256(at, overSixteenPairs(_mm256_loadu_si256(at), s));
    }
    // When the final block is clear nothing is stored, and the pixels it shares with the loop are
    // already right, because a clear source left them unchanged there.
    if (lastShows)
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + last), lastBlended);
}

TAVIMO_AVX2 void widenPairRowAvx2(quint32 *dst, const uchar *src, int count)
{
    // g a of one pixel becomes g g g a.
    const __m256i expand = _mm256_setr_epi8(0, 0, 0, 1, 2, 2, 2, 3, 4, 4, 4, 5, 6, 6, 6, 7, 8, 8, 8, 9, 10, 10, 10, 11,
                                            12, 12, 12, 13, 14, 14, 14, 15);
    int x = 0;
    for (; x + 8 <= count; x += 8) {
        const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 2 * x));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + x),
                            _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(raw), expand));
    }
    widenPairRow(dst + x, src + 2 * x, count - x);
}

bool hasAvx2()
{
    // Asked once; initialisation of a static local is thread-safe, so the first calls may come
    // from several threads.
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

constexpr int prefetchRows = 2;

inline void prefetch(const uchar *p)
{
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(p);
#elif defined(TAVIMO_DANMAKU_SSE2)
    _mm_prefetch(reinterpret_cast<const char *>(p), _MM_HINT_T0);
#else
    Q_UNUSED(p);
#endif
}

using GreyRow = void (*)(quint32 *, const uchar *, int);
using ArgbRow = void (*)(quint32 *, const quint32 *, int);
using PairRow = void (*)(quint16 *, const uchar *, int);
using WidenRow = void (*)(quint32 *, const uchar *, int);

// Picks the widest version this processor can run; without AVX2 it falls back to the loop that
// uses SSE2 where compiled in and plain code otherwise. The other three pickers follow the same
// pattern.
GreyRow greyRow()
{
#ifdef TAVIMO_DANMAKU_AVX2
    if (hasAvx2())
        return blendGreyRowAvx2;
#endif
    return blendGreyRow;
}

ArgbRow argbRow()
{
#ifdef TAVIMO_DANMAKU_AVX2
    if (hasAvx2())
        return blendArgbRowAvx2;
#endif
    return blendArgbRow;
}

PairRow pairRow()
{
#ifdef TAVIMO_DANMAKU_AVX2
    if (hasAvx2())
        return blendPairRowAvx2;
#endif
    return blendPairRow;
}

WidenRow widenRow()
{
#ifdef TAVIMO_DANMAKU_AVX2
    if (hasAvx2())
        return widenPairRowAvx2;
#endif
    return widenPairRow;
}

// Calls row(destination row, sprite row, pixels) for each row of the sprite placed with its
// untrimmed corner at corner, limited to clip, in a frame of pixelBytes per pixel.
template<typename Row>
void forEachRow(uchar *frame, qsizetype bytesPerLine, int pixelBytes, const QRect &clip,
                const DanmakuTextSprite &sprite, const QPoint &corner, Row row)
{
    if (sprite.size.isEmpty())
        return;
    const QRect placed(corner + sprite.offset, sprite.size);
    // This intersection is the only bounds check, so clip must itself lie inside the frame; clip
    // and corner are both in frame pixels.
    const QRect target = placed & clip;
    if (target.isEmpty())
        return;
    const int bytesPerPixel = sprite.grey ? 2 : 4;
    const qsizetype spriteLine = qsizetype(sprite.size.width()) * bytesPerPixel;
    // Skips the sprite rows and columns cut off above and to the left: a grey sprite placed at x =
    // -10 with a clip starting at 0 begins 20 bytes into its row.
    const auto *src = reinterpret_cast<const uchar *>(sprite.pixels.constData())
                      + (target.top() - placed.top()) * spriteLine + (target.left() - placed.left()) * bytesPerPixel;
    uchar *dst = frame + target.top() * bytesPerLine + qsizetype(target.left()) * pixelBytes;
    const qsizetype rowBytes = qsizetype(target.width()) * bytesPerPixel;
    for (int y = 0; y < target.height(); ++y, src += spriteLine, dst += bytesPerLine) {
        if (y + prefetchRows < target.height()) {
            // Sprites are read once per frame from memory: ask for later rows while this one blends.
            const uchar *ahead = src + prefetchRows * spriteLine;
            for (qsizetype b = 0; b < rowBytes; b += 64)
                prefetch(ahead + b);
        }
        row(dst, src, target.width());
    }
}

} // namespace

void DanmakuSpriteBlender::blend(uchar *frame, qsizetype bytesPerLine, const QRect &clip,
                                 const DanmakuTextSprite &sprite, const QPoint &corner)
{
    // Chosen on the first call and kept for later ones; being static, the pointers need no capture
    // in the lambda below.
    static const GreyRow grey = greyRow();
    static const ArgbRow argb = argbRow();
    forEachRow(frame, bytesPerLine, 4, clip, sprite, corner, [&sprite](uchar *dst, const uchar *src, int count) {
        // The cast needs rows aligned to 4 bytes, so frame and bytesPerLine must keep to that.
        auto *row = reinterpret_cast<quint32 *>(dst);
        if (sprite.grey)
            grey(row, src, count);
        else
            argb(row, reinterpret_cast<const quint32 *>(src), count);
    });
}

void DanmakuSpriteBlender::blendPairs(uchar *frame, qsizetype bytesPerLine, const QRect &clip,
                                      const DanmakuTextSprite &sprite, const QPoint &corner)
{
    // Callers must pass only grey sprites: the assertion is gone in release builds, and four-byte
    // pixels would then be read as pairs.
    Q_ASSERT(sprite.grey);
    static const PairRow pairs = pairRow();
    forEachRow(frame, bytesPerLine, 2, clip, sprite, corner, [](uchar *dst, const uchar *src, int count) {
        pairs(reinterpret_cast<quint16 *>(dst), src, count);
    });
}

void DanmakuSpriteBlender::widenPairs(const uchar *pairs, qsizetype pairBytesPerLine, uchar *frame,
                                      qsizetype bytesPerLine, const QRect &area)
{
    static const WidenRow widen = widenRow();
    // QRect's bottom() is the last row inside, hence <=. Both buffers share one coordinate system,
    // and area must lie inside each, as nothing is clipped here.
    for (int y = area.top(); y <= area.bottom(); ++y)
        widen(reinterpret_cast<quint32 *>(frame + y * bytesPerLine) + area.left(),
              pairs + y * pairBytesPerLine + qsizetype(area.left()) * 2, area.width());
}

} // namespace tavimo
