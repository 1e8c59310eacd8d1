#include "ui/components/dithered_image.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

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

// Each channel's addend, (threshold * 257 + 128), for the 8 pixels of a row period: 32 words.
using RowAddends = std::array<quint32, 32>;

RowAddends rowAddends(int y)
{
    RowAddends out{};
    for (int i = 0; i < 32; ++i)
        out[i] = quint32(bayer8[y & 7][i / 4] * 257 + 128);
    return out;
}

// v / 257 is the exact 8-bit value of v; add the threshold in 1/64 steps and take the floor:
// (v * 64 + addend) / (257 * 64), written as a shift and an exact multiply-shift for n / 257
// (n <= 65789), so that the loop over a row vectorises.
inline quint32 quantise(quint32 v, quint32 addend)
{
    const quint32 n = (v * 64 + addend) >> 6;
    return std::min((n * 65281u) >> 24, 255u);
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

// A zero-filled (transparent) image. A window-sized layer is fresh memory touched once: at
// 4 KiB a page that is thousands of page faults, which cost more than the painting at start-up.
// Where the system has them, such images take huge pages (2 MiB, a few faults), which the
// kernel also hands out already zeroed.
QImage zeroedImage(QSize size, QImage::Format format)
{
#if defined(Q_OS_LINUX)
    const qsizetype bytesPerLine = qsizetype(size.width()) * QImage::toPixelFormat(format).bitsPerPixel() / 8;
    const size_t bytes = size_t(bytesPerLine) * size_t(std::max(0, size.height()));
    if (bytes >= hugePageBytes && bytesPerLine % 4 == 0) {
        // Over-allocated by one huge page so that the image can start on a huge-page boundary.
        const size_t mapped = bytes + hugePageBytes;
        void *base = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base != MAP_FAILED) {
            const auto address = reinterpret_cast<quintptr>(base);
            auto *data = reinterpret_cast<uchar *>((address + hugePageBytes - 1) & ~quintptr(hugePageBytes - 1));
            ::madvise(data, bytes, MADV_HUGEPAGE);
            return QImage(data, size.width(), size.height(), bytesPerLine, format, unmapImage,
                          new std::pair<void *, size_t>(base, mapped));
        }
    }
#endif
    QImage image(size, format);
    std::memset(image.bits(), 0, static_cast<size_t>(image.sizeInBytes()));
    return image;
}
} // namespace

QImage DitheredImage::toEightBit(const QImage &wide, bool opaque)
{
    const QImage src = wide.format() == QImage::Format_RGBA64_Premultiplied
                           ? wide
                           : wide.convertToFormat(QImage::Format_RGBA64_Premultiplied);
    QImage out = zeroedImage(src.size(), opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(wide.devicePixelRatio());
    const qsizetype words = qsizetype(src.width()) * 4;
    std::vector<uchar> quantised(static_cast<size_t>(words));
    for (int y = 0; y < src.height(); ++y) {
        // First every channel word (red, green, blue, alpha) on its own, then the bytes in the
        // 8-bit format's memory order (blue, green, red, alpha).
        const auto *in = reinterpret_cast<const quint16 *>(src.constScanLine(y));
        const RowAddends add = rowAddends(y);
        uchar *q = quantised.data();
        for (qsizetype i = 0; i < words; ++i)
            q[i] = uchar(quantise(in[i], add[i & 31]));
        uchar *line = out.scanLine(y);
        for (qsizetype i = 0; i < words; i += 4) {
            const uchar a = opaque ? 255 : q[i + 3];
            // Premultiplied colour may not exceed its alpha.
            line[i] = std::min(q[i + 2], a);
            line[i + 1] = std::min(q[i + 1], a);
            line[i + 2] = std::min(q[i], a);
            line[i + 3] = a;
        }
    }
    return out;
}

QImage DitheredImage::render(QSize size, qreal dpr, bool opaque, const std::function<void(QPainter &)> &paint)
{
    QImage wide = zeroedImage((QSizeF(size) * dpr).toSize(), QImage::Format_RGBA64_Premultiplied);
    wide.setDevicePixelRatio(dpr);
    {
        QPainter p(&wide);
        paint(p);
    }
    return toEightBit(wide, opaque);
}

} // namespace tavimo
