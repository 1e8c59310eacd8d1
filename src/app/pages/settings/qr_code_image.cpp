/*
 * Encodes text as UTF-8 into a QR symbol with libqrencode and paints it centred on a white square
 * image; the unique_ptr frees the symbol on both return paths.
 */
#include "app/pages/settings/qr_code_image.h"

#include <QPainter>

#include <memory>

#include <qrencode.h>

namespace tavimo {

QImage qrCodeImage(const QString &text, int size)
{
    const QByteArray utf8 = text.toUtf8();
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(utf8.size()), reinterpret_cast<const unsigned char *>(utf8.constData()), 0, QR_ECLEVEL_M),
        &QRcode_free);
    if (!code || code->width <= 0)
        return {};
    const int modules = code->width;
    // Whole pixels per module keep the edges sharp for a camera; the rest is white margin.
    const int scale = std::max(1, size / modules);
    // For a size of 200 and 29 modules, scale is 6, the symbol takes 174 pixels and 13 remain on
    // each side.
    const int offset = (size - scale * modules) / 2;
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    // The symbol is stored row by row with one byte per module, whose lowest bit marks a dark one.
    for (int y = 0; y < modules; ++y)
        for (int x = 0; x < modules; ++x)
            if (code->data[y * modules + x] & 1)
                p.fillRect(offset + x * scale, offset + y * scale, scale, scale, Qt::black);
    return image;
}

} // namespace tavimo
