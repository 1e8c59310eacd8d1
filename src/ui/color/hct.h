#pragma once

#include <QRgb>

namespace tavimo {

// A colour as hue (CAM16 hue angle), chroma (CAM16 chroma) and tone (L*), the space in which
// the tonal palettes and colour schemes are built. Always holds an sRGB colour: a request
// outside the gamut is answered with the nearest colour of the same hue and tone.
class Hct
{
public:
    static Hct from(double hue, double chroma, double tone);
    static Hct fromArgb(QRgb argb);

    double hue() const { return m_hue; }
    double chroma() const { return m_chroma; }
    double tone() const { return m_tone; }
    QRgb toArgb() const { return m_argb; }

private:
    explicit Hct(QRgb argb);

    QRgb m_argb;
    double m_hue;
    double m_chroma;
    double m_tone;
};

} // namespace tavimo
