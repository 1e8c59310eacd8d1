/*
 * Limits, hashes and prints a single linear font scale factor.
 */
#include "ui/text_scaler.h"

#include <QHashFunctions>

#include <algorithm>
#include <cmath>

namespace tavimo {

TextScaler TextScaler::clamp(double minFactor, double maxFactor) const
{
    // std::clamp requires minFactor <= maxFactor; reversed bounds are undefined behaviour.
    return TextScaler(std::clamp(m_factor, minFactor, maxFactor));
}

QString TextScaler::toString() const
{
    if (m_factor == 1.0)
        return QStringLiteral("no scaling");
    return u"linear (" + formatScaleNumber(m_factor) + u"x)";
}

size_t qHash(const TextScaler &scaler, size_t seed)
{
    return ::qHash(scaler.textScaleFactor(), seed);
}

QString formatScaleNumber(double value)
{
    // 2 prints as "2.0" here, while 1.5, infinities, NaN and magnitudes from 1e15 up take the
    // general format below.
    if (std::isfinite(value) && value == std::trunc(value) && std::abs(value) < 1e15)
        return QString::number(value, 'f', 1);
    return QString::number(value, 'g', 15);
}

} // namespace tavimo
