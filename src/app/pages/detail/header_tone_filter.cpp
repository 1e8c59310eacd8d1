/*
 * Picks the tint that a visual template lays over a header picture and, separately, turns a
 * picture grey. The choice is returned as plain data: a kind, a colour whose alpha is the
 * strength, and a composition mode, so painting is left to the caller. The Greyscale kind carries
 * no colour, because the grey comes from the pixels themselves.
 */
#include "app/pages/detail/header_tone_filter.h"

#include <algorithm>
#include <cmath>

namespace tavimo {

namespace {

HeaderToneFilter blend(QColor color, double darkAlpha, double lightAlpha, bool dark, QPainter::CompositionMode mode)
{
    // Replaces whatever alpha the scheme colour had.
    color.setAlphaF(float(dark ? darkAlpha : lightAlpha));
    return {HeaderToneFilter::Kind::Blend, color, mode};
}

} // namespace

HeaderToneFilter HeaderToneFilter::forTemplate(UiTemplate look, bool dark, const ColorScheme &scheme)
{
    switch (look) {
    case UiTemplate::CandyGlass:
    case UiTemplate::StickerJournal:
        return blend(scheme.secondary, 0.10, 0.08, dark, QPainter::CompositionMode_SoftLight);
    case UiTemplate::NeonHud:
        return blend(scheme.primary, 0.18, 0.12, dark, QPainter::CompositionMode_Overlay);
    case UiTemplate::WashiWatercolor:
        // A scheme may lack a tertiary colour; the secondary one then stands in.
        return blend(scheme.tertiary.isValid() ? scheme.tertiary : scheme.secondary, 0.10, 0.08, dark,
                     QPainter::CompositionMode_SoftLight);
    case UiTemplate::PixelArcade:
        return blend(scheme.secondary, 0.18, 0.12, dark, QPainter::CompositionMode_Overlay);
    case UiTemplate::MangaStoryboard:
        return {Kind::Greyscale, {}, QPainter::CompositionMode_SourceOver};
    case UiTemplate::MinimalCovers:
    case UiTemplate::ProTool:
        break;
    }
    return {};
}

QImage HeaderToneFilter::greyscale(const QImage &image)
{
    // One 32-bit, non-premultiplied pixel per QRgb: the cast below and the luminance weights both
    // depend on it.
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb c = line[x];
            // Pure red gives 54.2, so 54.
            const int g = std::clamp(int(std::lround(0.2126 * qRed(c) + 0.7152 * qGreen(c) + 0.0722 * qBlue(c))), 0, 255);
            line[x] = qRgba(g, g, g, qAlpha(c));
        }
    }
    return out;
}

} // namespace tavimo
