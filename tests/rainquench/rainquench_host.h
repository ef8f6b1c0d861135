#pragma once
// The host as rainquench.asi sees it, inside the simulated host: the host's CALL the rain
// pass runs after, the host data the pass reads (rain, area, zone count, the fire pool, the
// zone tables and the two limits held in host code) and recording stand-ins for the routine
// the CALL names, the vector routine and the dousing routine. The versioned addresses (the
// site, the area number, the version probe) move with the image base in a rebased host;
// every other address stands as it is.

#include "plugin_list.h"
#include "simulated_host.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace rainquench_host {

// ---- Host addresses ----------------------------------------------------------------------

// Versioned: 1.0 US at 0x400000, moved by baseShift() where the host is rebased.
constexpr std::uintptr_t kSite = 0x53C077;  // E8 rel32 to a routine without stack arguments
constexpr std::uintptr_t kAreaNumber = 0xB72914;  // int32
constexpr std::uintptr_t kVersionProbe = 0x401000;

constexpr std::uintptr_t kZoneTableInCode = 0x72DAFA;   // host code holding the table address
constexpr std::uintptr_t kTenthSlotsInCode = 0x538BF8;  // host code holding slot count / 10
constexpr std::uintptr_t kRainAmount = 0xC81324;        // float
constexpr std::uintptr_t kZoneCount = 0xC87AC8;         // int32
constexpr std::uintptr_t kFireManager = 0xB71F80;       // the pool's first slot
constexpr std::uintptr_t kDouseRoutine = 0x5394C0;      // this-call on the fire manager
constexpr std::uintptr_t kVectorRoutine = 0x420B10;     // this-call on a 12-byte vector

constexpr std::uintptr_t kFireSlotSize = 40;
constexpr std::uintptr_t kFireX = 4;
constexpr std::uintptr_t kFireY = 8;
constexpr std::uintptr_t kFireZ = 12;
constexpr std::uintptr_t kFireStrength = 28;
constexpr std::size_t kZoneRecordSize = 18;

// ---- The simulation's layout ---------------------------------------------------------------

constexpr std::uintptr_t kHookedRoutine = 0x5A3000;  // what the host's CALL names
constexpr std::uint32_t kHookedResult = 0x89ABCDEF;  // its result, unless set otherwise
// 60 slots reach up to the area number; the zone tables lie in free host memory.
constexpr std::size_t kPoolSlots = 60;
constexpr std::uintptr_t kZoneTable = 0x9A0000;
constexpr std::uintptr_t kOtherZoneTable = 0x9B0000;
constexpr std::size_t kTableRecords = 16;

// The image base's distance from 0x400000 in this host (0 but in the rebased one), and the
// versioned addresses moved by it.
std::uintptr_t baseShift();
std::uintptr_t site();
std::uintptr_t siteExit();  // behind the CALL
std::uintptr_t areaNumber();
std::uintptr_t versionProbe();

// ---- Set-up ------------------------------------------------------------------------------

// The host's CALL at the site with the exit behind it, the stand-ins, the limits in code
// (kZoneTable, a pool of kPoolSlots) on PAGE_EXECUTE_READ pages, an empty pool and empty
// zone tables, rain 1.0, area 0, zone count 0, the 1.0 US probe; records cleared.
void seedHost();

struct Zone {
    std::int16_t cornerX, cornerY;
    std::int16_t firstEdgeX, firstEdgeY;
    std::int16_t secondEdgeX, secondEdgeY;
    std::int16_t bottom, top;
    std::uint16_t flags;
};
void writeZone(std::uintptr_t table, std::size_t index, const Zone& zone);

std::uintptr_t slotAddress(std::size_t slot);
void lightFire(std::size_t slot, float x, float y, float z, float strength = 1.0f);
void setFireStrength(std::size_t slot, float strength);
void setHostLimits(std::uintptr_t zoneTable, std::uint32_t tenthOfSlots);
void setRain(float amount);
void setArea(std::int32_t area);
void setZoneCount(std::int32_t count);
void setProbe(std::uint32_t value);

// ---- Records -------------------------------------------------------------------------------

struct DouseCall {
    std::uint32_t manager;
    float x, y, z;
    std::uint32_t rangeBits;
    std::uint32_t strengthBits;
};

struct VectorCall {
    std::uint32_t vector;
    float x, y, z;
};

// R: the routine the CALL names, V: the vector routine, D: the dousing routine, in order.
const std::string& callLog();
const std::vector<DouseCall>& douseCalls();
const std::vector<VectorCall>& vectorCalls();
// Counts, also of calls past what the records keep.
std::size_t douses();
std::size_t hookedRoutineCalls();
// Clears the records and the counts.
void clearRecords();
// The result of the routine the CALL names.
void setHookedResult(std::uint32_t result);
std::uint32_t hookedResult();
// Called by the dousing stand-in after it counted (and recorded) call number `call`: the
// host's douse may change host state.
void setOnDouse(std::function<void(std::size_t call)> onDouse);
// Records keep at most this many calls of each routine, so a long run allocates nothing.
constexpr std::size_t kRecordCapacity = 4096;
// Off, the stand-ins keep no records and only count, so that a timed pass costs no more
// than its counting; seedHost turns recording on.
void setRecording(bool on);

// ---- Runs ----------------------------------------------------------------------------------

// The host's registers at the site: distinct values, ESP the stack's top.
sim::Registers hostRegisters(const sim::HostStack& stack);
// One execution of the host's CALL at the site, through to the exit behind it, entered
// with hostRegisters(stack).
sim::SiteExit pass(sim::HostStack& stack);

const plugin_list::PluginUnderTest& underTest();

}  // namespace rainquench_host
