#pragma once
// Instrument angles and SkyScan motor counts. The head reaches an azimuth outside 0..180 by
// turning to the opposite azimuth and tilting the zenith axis past the zenith; zenith 0 is the
// middle of the zenith motor's range, and a positive zenith gives fewer counts.

#include <cstdint>

namespace talvane {

struct FoldedAngles {
    double azChgd = 0.0;
    double zeChgd = 0.0;
    double zeSign = 1.0;
};

struct MotorCounts {
    std::int32_t az_cts = 0;
    std::int32_t ze_cts = 0;
};

struct HeadAngles {
    float azimuth = 0.0f;
    float zenith = 0.0f;
};

FoldedAngles FoldAzimuth(double az, double ze);
MotorCounts AngleToCounts(double az, double ze, std::int32_t azCountsPerRev, std::int32_t zeCountsPerRev);
HeadAngles CountsToAngle(std::int32_t azCounts, std::int32_t zeCounts, std::int32_t azCountsPerRev,
                         std::int32_t zeCountsPerRev);

}  // namespace talvane
