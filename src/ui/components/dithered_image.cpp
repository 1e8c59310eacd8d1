#include "ui/components/dithered_image.h"

#include <QFuture>
#include <QPainter>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(Q_OS_LINUX)
#include <sys/mman.h>
#endif

namespace tavimo {

// The byte order of the 8-bit formats below is the little-endian one.
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN);

namespace {
// An 8×8 Bayer matrix; threshold (m + 0.5) / 64 lies in (0, 1).
constexpr int bayer8[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},   {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21},
};

// Each channel's addend for the 8 pixels of a row period (32 words): the threshold in 1/64
// steps of a level, (threshold * 257 + 128) / 64, which fits 16 bits.
using RowBiases = std::array<quint16, 32>;

RowBiases rowBiases(int y)
{
    RowBiases out{};
    for (int i = 0; i < 32; ++i)
        out[i] = quint16((bayer8[y & 7][i / 4] * 257 + 128) >> 6);
    return out;
}

// v / 257 is the exact 8-bit value of v; add the threshold and take the floor. Past 65535 the
// sum would round to 255 anyway, so it saturates there, and n / 257 is an exact multiply-shift
// for n <= 65535: all in 16-bit lanes, eight channels an instruction.
inline quint32 quantise(quint32 v, quint32 bias)
{
    const quint32 n = std::min(v + bias, 65535u);
    return (n * 65281u) >> 24;
}

// One row: 16-bit premultiplied RGBA words in, 8-bit BGRA (the formats' little-endian order)
// out; premultiplied colour may not exceed its alpha.
void quantiseRow(const quint16 *in, uchar *out, qsizetype pixels, const RowBiases &bias, bool opaque)
{
    qsizetype x = 0;
#if defined(__SSE2__)
    const __m128i scale = _mm_set1_epi16(short(65281));
    const __m128i lowBytes = _mm_set1_epi32(0x00ff00ff);
    const __m128i greenAlpha = _mm_set1_epi32(int(0xff00ff00));
    const __m128i opaqueAlpha = _mm_set1_epi32(int(0xff000000));
    // Four pixels (16 words) a step; the biases repeat every 8 pixels.
    for (; x + 4 <= pixels; x += 4) {
        const quint16 *b = bias.data() + (x & 7) * 4;
        const __m128i w0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + x * 4));
        const __m128i w1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + x * 4 + 8));
        const __m128i n0 = _mm_adds_epu16(w0, _mm_loadu_si128(reinterpret_cast<const __m128i *>(b)));
        const __m128i n1 = _mm_adds_epu16(w1, _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + 8)));
        const __m128i q0 = _mm_srli_epi16(_mm_mulhi_epu16(n0, scale), 8);
        const __m128i q1 = _mm_srli_epi16(_mm_mulhi_epu16(n1, scale), 8);
        const __m128i rgba = _mm_packus_epi16(q0, q1); // per pixel: r | g << 8 | b << 16 | a << 24
        // Red and blue change places.
        const __m128i rb = _mm_and_si128(rgba, lowBytes);
        __m128i bgra = _mm_or_si128(_mm_and_si128(rgba, greenAlpha),
                                    _mm_or_si128(_mm_srli_epi32(rb, 16), _mm_slli_epi32(rb, 16)));
        if (opaque) {
            bgra = _mm_or_si128(bgra, opaqueAlpha);
        } else {
            __m128i alpha = _mm_srli_epi32(bgra, 24);
            alpha = _mm_or_si128(alpha, _mm_slli_epi32(alpha, 8));
            alpha = _mm_or_si128(alpha, _mm_slli_epi32(alpha, 16));
            bgra = _mm_min_epu8(bgra, alpha);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x * 4), bgra);
    }
#endif
    for (; x < pixels; ++x) {
        const quint16 *p = in + x * 4;
        const quint16 *b = bias.data() + (x & 7) * 4;
        const uchar r = uchar(quantise(p[0], b[0]));
        const uchar g = uchar(quantise(p[1], b[1]));
        const uchar bl = uchar(quantise(p[2], b[2]));
        const uchar a = opaque ? 255 : uchar(quantise(p[3], b[3]));
        uchar *o = out + x * 4;
        o[0] = std::min(bl, a);
        o[1] = std::min(g, a);
        o[2] = std::min(r, a);
        o[3] = a;
    }
}

#if defined(Q_OS_LINUX)
constexpr size_t hugePageBytes = 2 * 1024 * 1024;

void unmapImage(void *info)
{
    const auto *mapping = static_cast<const std::pair<void *, size_t> *>(info);
    ::munmap(mapping->first, mapping->second);
    delete mapping;
}
#endif

void freeImage(void *data) { std::free(data); }

// A zero-filled (transparent) image. A window-sized layer is fresh memory touched once: at
// 4 KiB a page that is thousands of page faults, which cost more than the painting at start-up.
// Where the system has them, such images take huge pages (2 MiB, a few faults), which the
// kernel also hands out already zeroed. Smaller ones come from calloc, which skips the fill for
// memory fresh from the kernel.
QImage zeroedImage(QSize size, QImage::Format format)
{
    const qsizetype bytesPerLine = qsizetype(size.width()) * QImage::toPixelFormat(format).bitsPerPixel() / 8;
    const size_t bytes = size_t(bytesPerLine) * size_t(std::max(0, size.height()));
#if defined(Q_OS_LINUX)
    // From half a huge page on: the mapping takes a whole one either way, at one fault.
    if (bytes >= hugePageBytes / 2 && bytesPerLine % 4 == 0) {
        // Whole huge pages only: the kernel backs a partial one with small pages. Over-allocated
        // by one more so that the image can start on a huge-page boundary.
        const size_t span = (bytes + hugePageBytes - 1) & ~(hugePageBytes - 1);
        const size_t mapped = span + hugePageBytes;
        void *base = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base != MAP_FAILED) {
            const auto address = reinterpret_cast<quintptr>(base);
            auto *data = reinterpret_cast<uchar *>((address + hugePageBytes - 1) & ~quintptr(hugePageBytes - 1));
            ::madvise(data, span, MADV_HUGEPAGE);
            return QImage(data, size.width(), size.height(), bytesPerLine, format, unmapImage,
                          new std::pair<void *, size_t>(base, mapped));
        }
    }
#endif
    if (bytes > 0 && bytesPerLine % 4 == 0) {
        if (void *data = std::calloc(bytes, 1))
            return QImage(static_cast<uchar *>(data), size.width(), size.height(), bytesPerLine, format, freeImage,
                          data);
    }
    QImage image(size, format);
    std::memset(image.bits(), 0, static_cast<size_t>(image.sizeInBytes()));
    return image;
}

// Where quantiseRows writes: the 8-bit image's pixels, taken once, since bands write their own
// rows of it from several threads.
struct EightBitRows
{
    uchar *bits;
    qsizetype bytesPerLine;
    int width;
    int height;
};

// Rounds the rows of wide, which start at row top of out, into out.
void quantiseRows(const QImage &wide, int top, const EightBitRows &out, bool opaque)
{
    const QImage src = wide.format() == QImage::Format_RGBA64_Premultiplied
                           ? wide
                           : wide.convertToFormat(QImage::Format_RGBA64_Premultiplied);
    const qsizetype pixels = std::min(src.width(), out.width);
    const int rows = std::min(src.height(), out.height - top);
    for (int y = 0; y < rows; ++y)
        quantiseRow(reinterpret_cast<const quint16 *>(src.constScanLine(y)), out.bits + (top + y) * out.bytesPerLine,
                    pixels, rowBiases(top + y), opaque);
}

// Bands for an image of these many pixels: each worth handing to another thread, and no more
// than the pool runs at once. Two window-sized layers are painted side by side at start-up.
int bandCount(QSize pixels)
{
    constexpr qsizetype minBandPixels = 128 * 1024;
    constexpr int maxBands = 4;
    const qsizetype area = qsizetype(pixels.width()) * std::max(0, pixels.height());
    const int threads = std::max(1, QThreadPool::globalInstance()->maxThreadCount());
    return int(std::clamp<qsizetype>(area / minBandPixels, 1, std::min({maxBands, threads, pixels.height()})));
}
} // namespace

QImage DitheredImage::toEightBit(const QImage &wide, bool opaque)
{
    QImage out = zeroedImage(wide.size(), opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(wide.devicePixelRatio());
    quantiseRows(wide, 0, {out.bits(), out.bytesPerLine(), out.width(), out.height()}, opaque);
    return out;
}

QImage DitheredImage::render(QSize size, qreal dpr, bool opaque, const std::function<void(QPainter &)> &paint,
                             Painting painting)
{
    const QSize pixels = (QSizeF(size) * dpr).toSize();
    QImage out = zeroedImage(pixels, opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(dpr);
    const EightBitRows target{out.bits(), out.bytesPerLine(), out.width(), out.height()};
    const int wanted = painting == Painting::ConcurrentBands ? bandCount(pixels) : 1;
    const int bandRows = std::max(1, (pixels.height() + wanted - 1) / wanted);
    const int bands = (pixels.height() + bandRows - 1) / bandRows;
    // Each band paints the whole picture shifted up by its top, clipped to its own rows, into a
    // 16-bit buffer of its own, and rounds them into its rows of out: bands share no pixels.
    const auto renderBand = [&](int top) {
        const int height = std::min(bandRows, pixels.height() - top);
        QImage wide = zeroedImage(QSize(pixels.width(), height), QImage::Format_RGBA64_Premultiplied);
        wide.setDevicePixelRatio(dpr);
        {
            QPainter p(&wide);
            if (top > 0)
                p.translate(0, -top / dpr);
            paint(p);
        }
        quantiseRows(wide, top, target, opaque);
    };
    if (bands <= 1) {
        if (!pixels.isEmpty())
            renderBand(0);
        return out;
    }
    QList<QFuture<void>> others;
    for (int band = 1; band < bands; ++band)
        others.append(QtConcurrent::run([&renderBand, top = band * bandRows] { renderBand(top); }));
    renderBand(0);
    // A band the pool has not started yet runs here instead, so waiting from a pool thread
    // cannot starve the pool.
    for (QFuture<void> &band : others)
        band.waitForFinished();
    return out;
}

} // namespace tavimo
