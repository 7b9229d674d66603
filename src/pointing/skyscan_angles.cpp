/*
 * Converts between instrument angles and the two SkyScan motor counts, given each motor's counts
 * per revolution. AngleToCounts limits both angles to -180..180, folds azimuth through FoldAzimuth
 * and rounds to counts. CountsToAngle clamps counts to one revolution and maps them back.
 */
#include "pointing/skyscan_angles.h"

#include <climits>
#include <cmath>

namespace talvane {

namespace {

double limit(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

// Truncation toward zero, saturated: a huge counts-per-revolution must not overflow.
std::int32_t truncated(double v) {
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<std::int32_t>(v);
}

// Clamp to 0..hi the way the head's software does it, which stays defined for a negative hi.
std::int32_t clampCount(std::int32_t v, std::int32_t hi) { return v < 0 ? 0 : v > hi ? hi : v; }

}  // namespace

FoldedAngles FoldAzimuth(double az, double ze) {
    // Example: az -30, ze 20 becomes az 150, ze -20; az 200 becomes az 20 with ze negated.
    if (az < 0) return {az + 180, -ze, -1};
    if (az > 180) return {az - 180, -ze, -1};
    return {az, ze, 1};
}

MotorCounts AngleToCounts(double az, double ze, std::int32_t azCountsPerRev, std::int32_t zeCountsPerRev) {
    FoldedAngles f = FoldAzimuth(limit(az, -180, 180), limit(ze, -180, 180));
    if (f.zeChgd > 180)
        f.zeChgd -= 360;
    else if (f.zeChgd < -180)
        f.zeChgd += 360;
    MotorCounts c;
    c.az_cts = truncated(azCountsPerRev / 360.0 * f.azChgd + 0.5);
    // Example at 24000 counts per revolution: az 90, ze 30 give 6000.5 and 12000 - 2000 + 0.5, so
    // 6000 and 10000 counts.
    c.ze_cts = truncated(zeCountsPerRev * 0.5 - zeCountsPerRev / 360.0 * f.zeChgd + 0.5);
    return c;
}

HeadAngles CountsToAngle(std::int32_t azCounts, std::int32_t zeCounts, std::int32_t azCountsPerRev,
                         std::int32_t zeCountsPerRev) {
    const std::int32_t a = clampCount(azCounts, azCountsPerRev);
    const std::int32_t z = clampCount(zeCounts, zeCountsPerRev);
    HeadAngles h;
    h.azimuth = static_cast<float>(a * (360.0 / azCountsPerRev));
    // Example: zenith count 10000 of 24000 gives (10000 - 12000) x -0.015 = 30 degrees.
    h.zenith = static_cast<float>((z - zeCountsPerRev * 0.5) * (-360.0 / zeCountsPerRev));
    return h;
}

}  // namespace talvane
