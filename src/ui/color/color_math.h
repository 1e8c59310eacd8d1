#pragma once

#include <QRgb>

#include <array>
#include <cmath>

// Colour-science helpers shared by the HCT solver, the tonal palettes and the scheme builder.
// Every rounding follows "half up" so results agree bit for bit with the reference colour
// library the schemes are checked against.
namespace tavimo::color_math {

using Vec3 = std::array<double, 3>;

inline int roundHalfUp(double v) { return static_cast<int>(std::floor(v + 0.5)); }
double sanitizeDegrees(double degrees);
double signum(double v);
double lerp(double start, double stop, double amount);
Vec3 matrixMultiply(const Vec3 &row, const std::array<Vec3, 3> &matrix);

QRgb argbFromRgb(int red, int green, int blue);
QRgb argbFromLinrgb(const Vec3 &linrgb);
QRgb argbFromXyz(double x, double y, double z);
QRgb argbFromLstar(double lstar);
Vec3 xyzFromArgb(QRgb argb);
double lstarFromArgb(QRgb argb);
double yFromLstar(double lstar);
double lstarFromY(double y);
// sRGB component 0..255 to linear 0..100, and back (clamped, rounded).
double linearized(int rgbComponent);
double linearizedFraction(double normalized);
int delinearized(double rgbComponent);

} // namespace tavimo::color_math
