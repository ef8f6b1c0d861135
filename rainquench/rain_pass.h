#pragma once
// Rain against fires: right after the host's CALL at kRainPassSite, while it rains hard
// enough and the player is in the open world (area 0), every burning fire of the fire
// manager that lies outside the rain-sheltered zones goes to the host's own dousing routine.

#include <cstdint>

namespace rainquench {

// The host CALL (E8 rel32 to a routine without stack arguments) the pass runs after.
constexpr std::uintptr_t kRainPassSite = 0x53C077;

// Zone records lie back to back in the host's zone table, 18 bytes each.
struct ZoneRecord {
    std::int16_t cornerX;
    std::int16_t cornerY;
    std::int16_t firstEdgeX;
    std::int16_t firstEdgeY;
    std::int16_t secondEdgeX;
    std::int16_t secondEdgeY;
    std::int16_t bottomHeight;
    std::int16_t topHeight;
    std::uint16_t flags;
};
static_assert(sizeof(ZoneRecord) == 18, "zone records are nine 16-bit values");

// The only zone flag the pass looks at.
constexpr std::uint16_t kRainShelterFlag = 0x0008;

// The 12-byte vector the host's vector routine fills: the point the shelter test
// works on.
struct Point {
    float x;
    float y;
    float z;
};
static_assert(sizeof(Point) == 12, "the host's vector is three floats");

// True when `p` lies strictly between the zone's bottom and top heights and its projections
// onto both edges, taken from the corner, lie within [0, squared edge length]. The squared
// lengths are exact integers rounded once to float; everything else is single precision.
// For edges at right angles this is the box the two edges span from the corner.
bool insideZone(const ZoneRecord& zone, const Point& p) noexcept;

// One pass. While no slot count has been captured it only captures the limits from host
// code (the zone table's address and a tenth of the slot count, each read where the host's
// own instructions hold them) and ends. Afterwards: rain amount - 0.3 must exceed 0.1 and
// the area number must be 0; then each fire slot in ascending order whose strength is above
// 0 when it is reached, and whose position no zone with the rain-shelter bit covers, is
// doused through the host's dousing routine at its own position with range 0.5 and water
// strength (rain amount - 0.3) * 0.75. Allocates nothing; all host data is read where and
// when the pass needs it.
void runRainPass() noexcept;

// The start-up: binds the area number's address through the versioned lookup, then
// subscribes runRainPass after the host's CALL at kRainPassSite. The event hooks the site
// only on the two 1.0 US builds (game versions 1001 and 1002), only over a CALL, and puts
// the five bytes back when the library is unloaded.
void subscribeRainPass() noexcept;

}  // namespace rainquench
