#pragma once
// talvane-peer's rough ephemeris, for its answers to Position requests in the coordinator's
// role.
//
// Enough for a plausible answer, not for pointing: mean elements, the Sun's equation of
// centre, the Moon's largest terms, the planets on circular orbits in the ecliptic, no
// parallax, nutation or refraction. The Sun comes within a degree and the Moon within a few;
// the planets are off by up to tens of degrees where their orbits are far from circles
// (Mercury, Pluto).

#include <cstdint>
#include <optional>

namespace talvane::peer {

struct Horizontal {
    double azimuth = 0.0;  // degrees from north through east, 0-360
    double zenith = 0.0;   // zenith angle, 0-180
};

// Where `body` stands at `unixTime` seen from latitude/longitude (degrees north and east).
std::optional<Horizontal> horizontalPosition(std::int32_t body, std::int64_t unixTime, double latitude,
                                             double longitude);

}  // namespace talvane::peer
