#pragma once

#include <QHash>
#include <QImage>
#include <QRect>
#include <QRgb>

#include <algorithm>
#include <cmath>

namespace tavimo::test {

// The contrast ratio of two opaque colours (1 to 21), as the readability checks measure it.
inline double contrastRatio(QRgb a, QRgb b)
{
    const auto luminance = [](QRgb c) {
        const auto channel = [](int v) {
            const double x = v / 255.0;
            return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// How far the ink of an area stands out: the contrast between the area's most common colour (what
// is painted behind the text or icon; colours that differ only in their lowest bits count as one)
// and the colour that stands out most against it (the ink, where its strokes are fully covered).
inline double inkContrast(const QImage &image, const QRect &area)
{
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y) & 0xFFF0F0F0];
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most)
            most = it.value(), background = it.key();
    double best = 1.0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            best = std::max(best, contrastRatio(image.pixel(x, y), background));
    return best;
}

} // namespace tavimo::test
