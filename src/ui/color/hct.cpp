/*
 * Converts sRGB colours to CAM16 hue and chroma plus L* tone, and solves the reverse problem.
 * Hct::from passes its request to solver::solveToArgb, which tries findResultByJ first and falls
 * back to bisectToLimit when that returns 0. The resulting 8-bit colour goes through the same
 * constructor as fromArgb, so the stored hue, chroma and tone are measured from the colour
 * reached, not copied from the request. Both directions read one shared ViewingConditions, and
 * linear channels in the solver run from 0 to 100.
 */
#include "ui/color/hct.h"

#include "ui/color/color_math.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace tavimo {

using namespace color_math;

namespace {

constexpr double pi = std::numbers::pi;

// CAM16 viewing conditions of a standard sRGB screen: D65 white, 200/pi * Y(L*=50) / 100
// adapting luminance, L* 50 background, average surround.
struct ViewingConditions
{
    // make() fills these by position, so the declaration order must match its return list. It
    // passes one value for both nbb and ncb, and f as nc.
    double n, aw, nbb, ncb, c, nc, fl, fLRoot, z;
    Vec3 rgbD;

    static const ViewingConditions &standard()
    {
        // Built once, on the first call, and shared from then on.
        static const ViewingConditions vc = make();
        return vc;
    }

    static ViewingConditions make()
    {
        const Vec3 white{95.047, 100.0, 108.883};
        const double adaptingLuminance = (200.0 / pi) * yFromLstar(50.0) / 100.0;
        const double backgroundLstar = 50.0;
        const double surround = 2.0;
        const double rW = white[0] * 0.401288 + white[1] * 0.650173 + white[2] * -0.051461;
        const double gW = white[0] * -0.250268 + white[1] * 1.204414 + white[2] * 0.045854;
        const double bW = white[0] * -0.002079 + white[1] * 0.048952 + white[2] * 0.953127;
        const double f = 0.8 + surround / 10.0;
        // With surround 2.0, f is 1.0, so the first branch applies and c comes out as 0.69.
        const double c = f >= 0.9 ? lerp(0.59, 0.69, (f - 0.9) * 10.0) : lerp(0.525, 0.59, (f - 0.8) * 10.0);
        // Degree of adaptation to the white point, kept within 0 to 1. An adapting luminance of
        // about 11.7 gives roughly 0.845.
        double d = f * (1.0 - (1.0 / 3.6) * std::exp((-adaptingLuminance - 42.0) / 92.0));
        d = d > 1.0 ? 1.0 : (d < 0.0 ? 0.0 : d);
        // Blends between full adaptation and none: at d = 1 each factor scales the white's channel
        // to exactly 100, at d = 0 it leaves the channel unchanged.
        const Vec3 rgbD{d * (100.0 / rW) + 1.0 - d, d * (100.0 / gW) + 1.0 - d, d * (100.0 / bW) + 1.0 - d};
        const double k = 1.0 / (5.0 * adaptingLuminance + 1.0);
        const double k4 = k * k * k * k;
        const double k4F = 1.0 - k4;
        const double fl = k4 * adaptingLuminance + 0.1 * k4F * k4F * std::cbrt(5.0 * adaptingLuminance);
        const double n = yFromLstar(backgroundLstar) / white[1];
        const double z = 1.48 + std::sqrt(n);
        const double nbb = 0.725 / std::pow(n, 0.2);
        const Vec3 factors{std::pow(fl * rgbD[0] * rW / 100.0, 0.42), std::pow(fl * rgbD[1] * gW / 100.0, 0.42),
                           std::pow(fl * rgbD[2] * bW / 100.0, 0.42)};
        const Vec3 rgbA{400.0 * factors[0] / (factors[0] + 27.13), 400.0 * factors[1] / (factors[1] + 27.13),
                        400.0 * factors[2] / (factors[2] + 27.13)};
        // The achromatic response of the white itself. camHueChroma divides by it, which puts J on
        // a scale where white is 100.
        const double aw = (2.0 * rgbA[0] + rgbA[1] + 0.05 * rgbA[2]) * nbb;
        return {n, aw, nbb, nbb, c, f, fl, std::pow(fl, 0.25), z, rgbD};
    }
};

// CAM16 hue and chroma of an sRGB colour.
std::pair<double, double> camHueChroma(QRgb argb)
{
    const ViewingConditions &vc = ViewingConditions::standard();
    const double redL = linearized(qRed(argb));
    const double greenL = linearized(qGreen(argb));
    const double blueL = linearized(qBlue(argb));
    const double x = 0.41233895 * redL + 0.35762064 * greenL + 0.18051042 * blueL;
    const double y = 0.2126 * redL + 0.7152 * greenL + 0.0722 * blueL;
    const double z = 0.01932141 * redL + 0.11916382 * greenL + 0.95034478 * blueL;
    const double rC = 0.401288 * x + 0.650173 * y - 0.051461 * z;
    const double gC = -0.250268 * x + 1.204414 * y + 0.045854 * z;
    const double bC = -0.002079 * x + 0.048952 * y + 0.953127 * z;
    const double rD = vc.rgbD[0] * rC;
    const double gD = vc.rgbD[1] * gC;
    const double bD = vc.rgbD[2] * bC;
    // The power is taken of the absolute value because a negative base with a fractional exponent
    // yields NaN; signum puts the sign back below.
    const double rAF = std::pow(vc.fl * std::abs(rD) / 100.0, 0.42);
    const double gAF = std::pow(vc.fl * std::abs(gD) / 100.0, 0.42);
    const double bAF = std::pow(vc.fl * std::abs(bD) / 100.0, 0.42);
    const double rA = signum(rD) * 400.0 * rAF / (rAF + 27.13);
    const double gA = signum(gD) * 400.0 * gAF / (gAF + 27.13);
    const double bA = signum(bD) * 400.0 * bAF / (bAF + 27.13);
    const double a = (11.0 * rA + -12.0 * gA + bA) / 11.0;
    const double b = (rA + gA - 2.0 * bA) / 9.0;
    const double u = (20.0 * rA + 20.0 * gA + 21.0 * bA) / 20.0;
    const double p2 = (40.0 * rA + 20.0 * gA + bA) / 20.0;
    const double atanDegrees = std::atan2(b, a) * 180.0 / pi;
    // atan2 answers within -180 to 180 degrees, so negative angles move up a turn: -30 becomes
    // 330.
    const double hue = atanDegrees < 0 ? atanDegrees + 360.0 : (atanDegrees >= 360 ? atanDegrees - 360.0 : atanDegrees);
    const double ac = p2 * vc.nbb;
    const double j = 100.0 * std::pow(ac / vc.aw, vc.c * vc.z);
    // The shift is a whole turn, so the cosine below is the same with or without it. That is why
    // findResultByJ can use the plain angle and still agree.
    const double huePrime = hue < 20.14 ? hue + 360 : hue;
    const double eHue = 0.25 * (std::cos(huePrime * pi / 180.0 + 2.0) + 3.8);
    const double p1 = (50000.0 / 13.0) * eHue * vc.nc * vc.ncb;
    // The 0.305 keeps the division defined for black, where u is 0 and the chroma comes out as 0.
    const double t = p1 * std::sqrt(a * a + b * b) / (u + 0.305);
    const double alpha = std::pow(t, 0.9) * std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
    return {hue, alpha * std::sqrt(j / 100.0)};
}

// Finds the sRGB colour for a hue, chroma and L*: Newton iteration on J first, and when the
// request lies outside the gamut, a bisection along the gamut's boundary at that L*.
namespace solver {

// Takes linear RGB straight to adapted cone responses, with the rgbD factors and the fl / 100
// scaling already multiplied in. These numbers are tied to ViewingConditions::make(): changing the
// conditions there means recomputing this matrix and its inverse below.
constexpr std::array<Vec3, 3> scaledDiscountFromLinrgb{{
    {0.001200833568784504, 0.002389694492170889, 0.0002795742885861124},
    {0.0005891086651375999, 0.0029785502573438758, 0.0003270666104008398},
    {0.00010146692491640572, 0.0005364214359186694, 0.0032979401770712076},
}};
constexpr std::array<Vec3, 3> linrgbFromScaledDiscount{{
    {1373.2198709594231, -1100.4251190754821, -7.278681089101213},
    {-271.815969077903, 559.6580465940733, -32.46047482791194},
    {1.9622899599665666, -57.173814538844006, 308.7233197812385},
}};
constexpr Vec3 yFromLinrgb{0.2126, 0.7152, 0.0722};

// The linear sRGB values whose delinearised form sits halfway between two 8-bit steps.
double criticalPlane(int i)
{
    static const std::array<double, 255> planes = [] {
        std::array<double, 255> out{};
        for (int k = 0; k < 255; ++k)
            out[k] = linearizedFraction((k + 0.5) / 255.0);
        return out;
    }();
    return planes[i];
}

// Wraps an angle into 0 up to 2 pi. The four added turns keep fmod's argument positive for the
// small negative differences passed in: -pi/2 becomes 7.5 pi, then 1.5 pi.
double sanitizeRadians(double angle) { return std::fmod(angle + pi * 8, pi * 2); }

// Maps linear 0 to 100 onto 0 to 255 without rounding, because bisectToLimit needs the fraction to
// choose its planes.
double trueDelinearized(double rgbComponent)
{
    const double normalized = rgbComponent / 100.0;
    const double v = normalized <= 0.0031308 ? normalized * 12.92 : 1.055 * std::pow(normalized, 1.0 / 2.4) - 0.055;
    return v * 255.0;
}

double chromaticAdaptation(double component)
{
    const double af = std::pow(std::abs(component), 0.42);
    return signum(component) * 400.0 * af / (af + 27.13);
}

// Returns radians between -pi and pi, unlike camHueChroma's degrees. Compare results through
// areInCyclicOrder, which copes with the jump at pi.
double hueOf(const Vec3 &linrgb)
{
    const Vec3 sd = matrixMultiply(linrgb, scaledDiscountFromLinrgb);
    const double rA = chromaticAdaptation(sd[0]);
    const double gA = chromaticAdaptation(sd[1]);
    const double bA = chromaticAdaptation(sd[2]);
    const double a = (11.0 * rA + -12.0 * gA + bA) / 11.0;
    const double b = (rA + gA - 2.0 * bA) / 9.0;
    return std::atan2(b, a);
}

// True when turning upwards from a meets b before c, across the zero point too: for 350, 10 and 20
// degrees it compares 20 with 30. False when a equals c, which bisectToSegment has to allow for.
bool areInCyclicOrder(double a, double b, double c)
{
    return sanitizeRadians(b - a) < sanitizeRadians(c - a);
}

// The point on the line from source to target whose given axis equals coordinate. The two ends
// must differ on that axis, or the division is by zero.
Vec3 setCoordinate(const Vec3 &source, double coordinate, const Vec3 &target, int axis)
{
    const double t = (coordinate - source[axis]) / (target[axis] - source[axis]);
    return {source[0] + (target[0] - source[0]) * t, source[1] + (target[1] - source[1]) * t,
            source[2] + (target[2] - source[2]) * t};
}

bool isBounded(double x) { return 0.0 <= x && x <= 100.0; }

// The colours of luminance y form a plane that cuts the RGB cube in a polygon, whose corners lie
// on the cube's 12 edges. Each n picks an edge: two channels are fixed at 0 or 100 and the third
// is solved from y. For y = 50, edge 0 needs red 235 and misses, while edge 4 gives green 69.9.
Vec3 nthVertex(double y, int n)
{
    const double kR = yFromLinrgb[0], kG = yFromLinrgb[1], kB = yFromLinrgb[2];
    const double coordA = n % 4 <= 1 ? 0.0 : 100.0;
    const double coordB = n % 2 == 0 ? 0.0 : 100.0;
    const Vec3 none{-1.0, -1.0, -1.0};
    if (n < 4) {
        const double g = coordA, b = coordB;
        const double r = (y - g * kG - b * kB) / kR;
        return isBounded(r) ? Vec3{r, g, b} : none;
    }
    if (n < 8) {
        const double b = coordA, r = coordB;
        const double g = (y - r * kR - b * kB) / kG;
        return isBounded(g) ? Vec3{r, g, b} : none;
    }
    const double r = coordA, g = coordB;
    const double b = (y - r * kR - g * kG) / kB;
    return isBounded(b) ? Vec3{r, g, b} : none;
}

// Finds the polygon side that contains the target hue. Every corner falling inside the current arc
// replaces one of its ends, so after all 12 edges no corner is left between left and right.
std::pair<Vec3, Vec3> bisectToSegment(double y, double targetHue)
{
    Vec3 left{-1.0, -1.0, -1.0};
    Vec3 right = left;
    double leftHue = 0.0, rightHue = 0.0;
    bool initialized = false;
    bool uncut = true;
    for (int n = 0; n < 12; ++n) {
        const Vec3 mid = nthVertex(y, n);
        if (mid[0] < 0)
            continue;
        const double midHue = hueOf(mid);
        if (!initialized) {
            left = right = mid;
            leftHue = rightHue = midHue;
            initialized = true;
            continue;
        }
        // The first corner serves as both ends, and the order test is false for an arc whose ends
        // coincide. Without uncut no second corner would ever be accepted.
        if (uncut || areInCyclicOrder(leftHue, midHue, rightHue)) {
            uncut = false;
            if (areInCyclicOrder(leftHue, targetHue, midHue)) {
                right = mid;
                rightHue = midHue;
            } else {
                left = mid;
                leftHue = midHue;
            }
        }
    }
    return {left, right};
}

// Narrows that side channel by channel until its ends are at most one critical plane apart,
// keeping the target hue between them.
Vec3 bisectToLimit(double y, double targetHue)
{
    auto [left, right] = bisectToSegment(y, targetHue);
    double leftHue = hueOf(left);
    for (int axis = 0; axis < 3; ++axis) {
        if (left[axis] == right[axis])
            continue;
        int lPlane, rPlane;
        if (left[axis] < right[axis]) {
            // Rounds outwards so that the two planes enclose the segment: 10.2 gives plane 9 (at
            // 9.5) and 20.2 gives plane 20 (at 20.5).
            lPlane = static_cast<int>(std::floor(trueDelinearized(left[axis]) - 0.5));
            rPlane = static_cast<int>(std::ceil(trueDelinearized(right[axis]) - 0.5));
        } else {
            lPlane = static_cast<int>(std::ceil(trueDelinearized(left[axis]) - 0.5));
            rPlane = static_cast<int>(std::floor(trueDelinearized(right[axis]) - 0.5));
        }
        // The widest gap is 256, from plane -1 to plane 255, and eight halvings bring it down to
        // 1.
        for (int i = 0; i < 8; ++i) {
            if (std::abs(rPlane - lPlane) <= 1)
                break;
            // With a gap of at least 2 the middle lies strictly between the ends, so it stays a
            // valid index even when they are -1 and 255.
            const int mPlane = static_cast<int>(std::floor((lPlane + rPlane) / 2.0));
            const Vec3 mid = setCoordinate(left, criticalPlane(mPlane), right, axis);
            const double midHue = hueOf(mid);
            if (areInCyclicOrder(leftHue, targetHue, midHue)) {
                right = mid;
                rPlane = mPlane;
            } else {
                left = mid;
                leftHue = midHue;
                lPlane = mPlane;
            }
        }
    }
    return {(left[0] + right[0]) / 2, (left[1] + right[1]) / 2, (left[2] + right[2]) / 2};
}

double inverseChromaticAdaptation(double adapted)
{
    const double adaptedAbs = std::abs(adapted);
    // Solves adapted = 400x / (x + 27.13) for x. Above 400 the quotient turns negative, and the
    // max keeps pow from returning NaN.
    const double base = std::max(0.0, 27.13 * adaptedAbs / (400.0 - adaptedAbs));
    return signum(adapted) * std::pow(base, 1.0 / 0.42);
}

// 0 when no in-gamut answer was found.
QRgb findResultByJ(double hueRadians, double chroma, double y)
{
    const ViewingConditions &vc = ViewingConditions::standard();
    // Starting guess for J, corrected in each round: y = 25 starts at 55.
    double j = std::sqrt(y) * 11.0;
    const double tInnerCoeff = 1 / std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
    const double eHue = 0.25 * (std::cos(hueRadians + 2.0) + 3.8);
    const double p1 = eHue * (50000.0 / 13.0) * vc.nc * vc.ncb;
    const double hSin = std::sin(hueRadians);
    const double hCos = std::cos(hueRadians);
    for (int round = 0; round < 5; ++round) {
        const double jNormalized = j / 100.0;
        const double alpha = chroma == 0.0 || j == 0.0 ? 0.0 : chroma / std::sqrt(jNormalized);
        const double t = std::pow(alpha * tInnerCoeff, 1.0 / 0.9);
        const double ac = vc.aw * std::pow(jNormalized, 1.0 / vc.c / vc.z);
        const double p2 = ac / vc.nbb;
        // Length of the (a, b) vector that yields the wanted chroma at this J; the hue angle
        // supplies its direction.
        const double gamma = 23.0 * (p2 + 0.305) * t / (23.0 * p1 + 11 * t * hCos + 108.0 * t * hSin);
        const double a = gamma * hCos;
        const double b = gamma * hSin;
        const double rA = (460.0 * p2 + 451.0 * a + 288.0 * b) / 1403.0;
        const double gA = (460.0 * p2 - 891.0 * a - 261.0 * b) / 1403.0;
        const double bA = (460.0 * p2 - 220.0 * a - 6300.0 * b) / 1403.0;
        const Vec3 linrgb = matrixMultiply(
            {inverseChromaticAdaptation(rA), inverseChromaticAdaptation(gA), inverseChromaticAdaptation(bA)},
            linrgbFromScaledDiscount);
        // A negative channel means the colour is outside the gamut, so the search gives up and
        // leaves the request to bisectToLimit.
        if (linrgb[0] < 0 || linrgb[1] < 0 || linrgb[2] < 0)
            return 0;
        const double fnj = yFromLinrgb[0] * linrgb[0] + yFromLinrgb[1] * linrgb[1] + yFromLinrgb[2] * linrgb[2];
        if (fnj <= 0)
            return 0;
        // The fifth round accepts whatever precision was reached. The margin above 100 tolerates
        // rounding error at the gamut's edge.
        if (round == 4 || std::abs(fnj - y) < 0.002) {
            if (linrgb[0] > 100.01 || linrgb[1] > 100.01 || linrgb[2] > 100.01)
                return 0;
            return argbFromLinrgb(linrgb);
        }
        // Newton step that treats luminance as proportional to J squared. With j = 50, fnj = 20
        // and y = 18 the step is 2.5, giving 47.5.
        j = j - (fnj - y) * j / (2 * fnj);
    }
    return 0;
}

QRgb solveToArgb(double hueDegrees, double chroma, double lstar)
{
    // Near-zero chroma and the two ends of the tone scale have no usable hue, so the answer is the
    // grey of that tone.
    if (chroma < 0.0001 || lstar < 0.0001 || lstar > 99.9999)
        return argbFromLstar(lstar);
    hueDegrees = sanitizeDegrees(hueDegrees);
    const double hueRadians = hueDegrees / 180 * pi;
    const double y = yFromLstar(lstar);
    // A solved colour is always opaque, so 0 never collides with a real answer.
    if (const QRgb exact = findResultByJ(hueRadians, chroma, y); exact != 0)
        return exact;
    // Chroma is not passed on: the answer is the gamut's boundary colour at this hue and
    // luminance.
    return argbFromLinrgb(bisectToLimit(y, hueRadians));
}

} // namespace solver

} // namespace

Hct::Hct(QRgb argb) : m_argb(argb)
{
    std::tie(m_hue, m_chroma) = camHueChroma(argb);
    m_tone = lstarFromArgb(argb);
}

Hct Hct::from(double hue, double chroma, double tone)
{
    return Hct(solver::solveToArgb(hue, chroma, tone));
}

Hct Hct::fromArgb(QRgb argb)
{
    return Hct(argb);
}

} // namespace tavimo
