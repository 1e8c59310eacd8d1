/*
 * Solves each requested tone afresh through Hct, caching no colours.
 */
#include "ui/color/tonal_palette.h"

#include "ui/color/hct.h"

namespace tavimo {

QRgb TonalPalette::tone(double tone) const
{
    return Hct::from(m_hue, m_chroma, tone).toArgb();
}

} // namespace tavimo
