#pragma once

#include <QImage>
#include <QString>

namespace tavimo {

// The QR code of the text, black modules on white, scaled to fit `size` square with whole pixels
// per module and centred. A null image when the text is too long to encode.
QImage qrCodeImage(const QString &text, int size);

} // namespace tavimo
