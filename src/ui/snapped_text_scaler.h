#pragma once

#include "ui/text_scaler.h"

#include <limits>

namespace tavimo {

// Scales font sizes with a base scaler and rounds the result to whole device pixels, so text
// scaled by a fractional interface scale stays sharp.
class SnappedTextScaler
{
public:
    SnappedTextScaler(TextScaler base, double devicePixelRatio) : m_base(base), m_devicePixelRatio(devicePixelRatio) {}

    const TextScaler &base() const { return m_base; }
    double devicePixelRatio() const { return m_devicePixelRatio; }

    // The base's size rounded to device pixels (halves away from zero); unsnapped when the
    // ratio is not positive.
    double scale(double fontSize) const;
    double textScaleFactor() const { return m_base.scale(1.0); }
    SnappedTextScaler clamp(double minFactor = 0.0,
                            double maxFactor = std::numeric_limits<double>::infinity()) const;

    // "snapped(<base> @<ratio>x)".
    QString toString() const;

    bool operator==(const SnappedTextScaler &) const = default;

private:
    TextScaler m_base;
    double m_devicePixelRatio;
};
size_t qHash(const SnappedTextScaler &scaler, size_t seed = 0);

} // namespace tavimo
