#pragma once

#include <QString>

namespace tavimo {

// A linear text scale: font sizes are multiplied by one factor. The operating system's text
// size setting reaches the application as one of these.
class TextScaler
{
public:
    static TextScaler linear(double factor) { return TextScaler(factor); }
    static TextScaler noScaling() { return TextScaler(1.0); }

    double scale(double fontSize) const { return fontSize * m_factor; }
    double textScaleFactor() const { return m_factor; }
    // The factor kept within minFactor..maxFactor.
    TextScaler clamp(double minFactor, double maxFactor) const;

    // "no scaling" or "linear (1.5x)".
    QString toString() const;

    bool operator==(const TextScaler &) const = default;

private:
    explicit TextScaler(double factor) : m_factor(factor) {}
    double m_factor;
};
size_t qHash(const TextScaler &scaler, size_t seed = 0);

// A number as the design's logs write it: integral values keep one decimal ("2.0").
QString formatScaleNumber(double value);

} // namespace tavimo
