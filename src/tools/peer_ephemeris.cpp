/*
 * Turns a body code and a unix time into a horizontal position in stages. bodyAt gives ecliptic
 * longitude and latitude from days since J2000. horizontalPosition rotates these by the obliquity
 * into right ascension and declination, then uses local sidereal time to get the hour angle, and
 * from that altitude and azimuth. The Sun and the Moon have their own short series. The codes in
 * kOrbits are planets on circles round the Sun, seen from an Earth that lies opposite the Sun's
 * direction; any other code gives no position.
 */
#include "tools/peer_ephemeris.h"

#include <algorithm>
#include <cmath>

namespace talvane::peer {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kUnixDayOfJ2000 = 10957.5;  // 2000-01-01 12:00 UTC, in days since 1970

double degToRad(double degrees) { return degrees * kPi / 180.0; }
double radToDeg(double radians) { return radians * 180.0 / kPi; }
// fmod keeps the sign of its input, so -30 becomes 330 and 725 becomes 5.
double wrap360(double d) {
    d = std::fmod(d, 360.0);
    return d < 0 ? d + 360.0 : d;
}

struct Ecliptic {
    double longitude = 0.0;  // degrees
    double latitude = 0.0;
};

Ecliptic sunAt(double d) {
    const double l = 280.460 + 0.9856474 * d;
    const double g = degToRad(357.528 + 0.9856003 * d);
    return {wrap360(l + 1.915 * std::sin(g) + 0.020 * std::sin(2 * g)), 0.0};
}

Ecliptic moonAt(double d) {
    const double l = 218.316 + 13.176396 * d;
    const double m = degToRad(134.963 + 13.064993 * d);
    const double f = degToRad(93.272 + 13.229350 * d);
    return {wrap360(l + 6.289 * std::sin(m)), 5.128 * std::sin(f)};
}

// Mean longitude at J2000, its daily motion and the orbit's radius in AU, by body code.
struct Orbit {
    std::int32_t body;
    double longitude, perDay, radius;
};
constexpr Orbit kOrbits[] = {
    {1, 252.251, 4.092339, 0.387}, {2, 181.980, 1.602131, 0.723}, {4, 355.433, 0.524033, 1.524},
    {5, 34.351, 0.083081, 5.203},  {6, 50.078, 0.033494, 9.537},  {7, 314.055, 0.011733, 19.19},
    {8, 304.349, 0.005981, 30.07}, {9, 238.930, 0.003964, 39.48},
};

std::optional<Ecliptic> bodyAt(std::int32_t body, double d) {
    if (body == 11) return sunAt(d);
    if (body == 10) return moonAt(d);
    for (const Orbit& o : kOrbits) {
        if (o.body != body) continue;
        // Earth's heliocentric longitude is the Sun's geocentric longitude turned half round, with
        // Earth's orbit taken as radius 1.
        const double earth = degToRad(sunAt(d).longitude + 180.0);
        const double planet = degToRad(o.longitude + o.perDay * d);
        const double x = o.radius * std::cos(planet) - std::cos(earth);
        const double y = o.radius * std::sin(planet) - std::sin(earth);
        // This is the direction of the vector from Earth to the planet. Latitude is 0 because the
        // orbits are taken to lie in the ecliptic.
        return Ecliptic{wrap360(radToDeg(std::atan2(y, x))), 0.0};
    }
    return std::nullopt;
}

}  // namespace

std::optional<Horizontal> horizontalPosition(std::int32_t body, std::int64_t unixTime, double latitude,
                                             double longitude) {
    // Days since J2000: unix time 946728000 gives 10957.5 - 10957.5 = 0.
    const double d = static_cast<double>(unixTime) / 86400.0 - kUnixDayOfJ2000;
    const auto ecliptic = bodyAt(body, d);
    if (!ecliptic) return std::nullopt;
    const double obliquity = degToRad(23.439 - 0.0000004 * d);
    const double lambda = degToRad(ecliptic->longitude);
    const double beta = degToRad(ecliptic->latitude);
    const double ra = std::atan2(std::sin(lambda) * std::cos(obliquity) - std::tan(beta) * std::sin(obliquity),
                                 std::cos(lambda));
    const double dec = std::asin(std::sin(beta) * std::cos(obliquity) +
                                 std::cos(beta) * std::sin(obliquity) * std::sin(lambda));
    // Greenwich sidereal time in degrees plus the east longitude gives local sidereal time. It is
    // left unwrapped, since only sin and cos use it.
    const double siderealDeg = 280.46061837 + 360.98564736629 * d + longitude;
    const double h = degToRad(siderealDeg) - ra;
    const double phi = degToRad(latitude);
    // The clamp keeps rounding from pushing asin outside its domain.
    const double altitude =
        std::asin(std::clamp(std::sin(phi) * std::sin(dec) + std::cos(phi) * std::cos(dec) * std::cos(h), -1.0, 1.0));
    const double azimuth = std::atan2(-std::sin(h) * std::cos(dec),
                                      std::sin(dec) * std::cos(phi) - std::cos(dec) * std::sin(phi) * std::cos(h));
    // The zenith angle is 90 minus the altitude, so a body below the horizon gets more than 90.
    return Horizontal{wrap360(radToDeg(azimuth)), 90.0 - radToDeg(altitude)};
}

}  // namespace talvane::peer
