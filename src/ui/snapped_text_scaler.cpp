/*
 * Applies the base scaler first, then snaps the result to the device pixel grid; clamping changes
 * the base alone.
 */
#include "ui/snapped_text_scaler.h"

#include <QHashFunctions>

#include <cmath>

namespace tavimo {

double SnappedTextScaler::scale(double fontSize) const
{
    const double v = m_base.scale(fontSize);
    // Written as a negation so that a NaN ratio also returns the unsnapped size.
    if (!(m_devicePixelRatio > 0))
        return v;
    // At ratio 1.5, 13.3 becomes 19.95 device pixels, rounds to 20 and returns as about 13.33.
    return std::round(v * m_devicePixelRatio) / m_devicePixelRatio;
}

SnappedTextScaler SnappedTextScaler::clamp(double minFactor, double maxFactor) const
{
    if (minFactor == 0.0 && maxFactor == std::numeric_limits<double>::infinity())
        return *this;
    return SnappedTextScaler(m_base.clamp(minFactor, maxFactor), m_devicePixelRatio);
}

QString SnappedTextScaler::toString() const
{
    return u"snapped(" + m_base.toString() + u" @" + formatScaleNumber(m_devicePixelRatio) + u"x)";
}

size_t qHash(const SnappedTextScaler &scaler, size_t seed)
{
    return qHashMulti(seed, scaler.base(), scaler.devicePixelRatio());
}

} // namespace tavimo
