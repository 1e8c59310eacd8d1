/*
 * Converts 8-bit sRGB colours to linear RGB, XYZ and L* tone, and back. Readers of a packed colour
 * go through linearized() and the srgbToXyz matrix; builders return through delinearized(), which
 * clamps and rounds. Linear components, Y and L* run from 0 to 100, so the L* formulas divide Y by
 * 100 before applying the curve.
 */
#include "ui/color/color_math.h"

#include <algorithm>
#include <cmath>

namespace tavimo::color_math {

namespace {

constexpr std::array<Vec3, 3> srgbToXyz{{
    {0.41233895, 0.35762064, 0.18051042},
    {0.2126, 0.7152, 0.0722},
    {0.01932141, 0.11916382, 0.95034478},
}};
constexpr std::array<Vec3, 3> xyzToSrgb{{
    {3.2413774792388685, -1.5376652402851851, -0.49885366846268053},
    {-0.9691452513005321, 1.8758853451067872, 0.04156585616912061},
    {0.05562093689691305, -0.20395524564742123, 1.0571799111220335},
}};

// Takes Y as a fraction of white. Above e, about 0.00886, the cube root applies; below it a
// straight line replaces the root, which grows too steep near black.
double labF(double t)
{
    constexpr double e = 216.0 / 24389.0;
    constexpr double kappa = 24389.0 / 27.0;
    return t > e ? std::pow(t, 1.0 / 3.0) : (kappa * t + 16) / 116;
}

double labInvf(double ft)
{
    constexpr double e = 216.0 / 24389.0;
    constexpr double kappa = 24389.0 / 27.0;
    // Cubing first gives the value that labF compared with e, so both directions switch branch at
    // the same point.
    const double ft3 = ft * ft * ft;
    return ft3 > e ? ft3 : (116 * ft - 16) / kappa;
}

} // namespace

double sanitizeDegrees(double degrees)
{
    // fmod keeps the sign of its input: -30 stays -30 and needs the added 360 to become 330.
    degrees = std::fmod(degrees, 360.0);
    return degrees < 0 ? degrees + 360.0 : degrees;
}

double signum(double v)
{
    return v < 0 ? -1.0 : (v == 0 ? 0.0 : 1.0);
}

double lerp(double start, double stop, double amount)
{
    return (1.0 - amount) * start + amount * stop;
}

Vec3 matrixMultiply(const Vec3 &row, const std::array<Vec3, 3> &m)
{
    return {row[0] * m[0][0] + row[1] * m[0][1] + row[2] * m[0][2],
            row[0] * m[1][0] + row[1] * m[1][1] + row[2] * m[1][2],
            row[0] * m[2][0] + row[1] * m[2][1] + row[2] * m[2][2]};
}

QRgb argbFromRgb(int red, int green, int blue)
{
    return qRgb(red & 255, green & 255, blue & 255);
}

QRgb argbFromLinrgb(const Vec3 &linrgb)
{
    return argbFromRgb(delinearized(linrgb[0]), delinearized(linrgb[1]), delinearized(linrgb[2]));
}

QRgb argbFromXyz(double x, double y, double z)
{
    const Vec3 lin = matrixMultiply({x, y, z}, xyzToSrgb);
    return argbFromLinrgb(lin);
}

QRgb argbFromLstar(double lstar)
{
    // Three equal components make a grey. Tone 50 has a Y of about 18.4, which becomes component
    // 119.
    const int component = delinearized(yFromLstar(lstar));
    return argbFromRgb(component, component, component);
}

Vec3 xyzFromArgb(QRgb argb)
{
    return matrixMultiply({linearized(qRed(argb)), linearized(qGreen(argb)), linearized(qBlue(argb))},
                          srgbToXyz);
}

double lstarFromArgb(QRgb argb)
{
    return 116.0 * labF(xyzFromArgb(argb)[1] / 100.0) - 16.0;
}

double yFromLstar(double lstar)
{
    return 100.0 * labInvf((lstar + 16.0) / 116.0);
}

double lstarFromY(double y)
{
    return labF(y / 100.0) * 116.0 - 16.0;
}

double linearized(int rgbComponent)
{
    return linearizedFraction(rgbComponent / 255.0);
}

double linearizedFraction(double normalized)
{
    if (normalized <= 0.040449936)
        return normalized / 12.92 * 100.0;
    return std::pow((normalized + 0.055) / 1.055, 2.4) * 100.0;
}

int delinearized(double rgbComponent)
{
    const double normalized = rgbComponent / 100.0;
    const double v = normalized <= 0.0031308 ? normalized * 12.92
                                             : 1.055 * std::pow(normalized, 1.0 / 2.4) - 0.055;
    // Colours outside the sRGB gamut give components below 0 or above 100, which end at 0 or 255.
    return std::clamp(roundHalfUp(v * 255.0), 0, 255);
}

} // namespace tavimo::color_math
