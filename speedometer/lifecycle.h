#pragma once
// The plug-in's three moments in the host's life and the resources it keeps between them:
// the texture dictionary with its atlas texture, and the sine and cosine tables.

#include <array>
#include <cstddef>
#include <cstdint>

namespace speedometer {

// Host CALL sites of the three events; each CALL names a host routine without stack
// arguments and with a 32-bit result.
constexpr std::uintptr_t kRenderStartSite = 0x5BF3A1;     // load_resources runs after it
constexpr std::uintptr_t kFrameDrawSite = 0x53E4FF;       // draw_speedometer runs after it
constexpr std::uintptr_t kRenderShutdownSite = 0x53D910;  // release_resources runs before it

// Loaded by the host relative to the game's folder.
constexpr const char* kDictionaryPath = "models\\speedometer.txd";

// What the host handed out at the last render start, until it is handed back: both null
// when the library is mapped, when the file was missing (no texture is asked for then) and
// again once release_resources has given the dictionary back. A texture record's first
// 32-bit field is its raster.
struct LoadedResources {
    std::uintptr_t texture_dictionary = 0;
    std::uintptr_t atlas_texture = 0;
};
extern LoadedResources loaded_resources;

constexpr std::size_t kTableDegrees = 360;
// Entry i holds the sine and cosine of i whole degrees, so that drawing never evaluates a
// sine or cosine. Rebuilt at every render start.
extern std::array<float, kTableDegrees> sin_table;
extern std::array<float, kTableDegrees> cos_table;

// Load-time step: load_resources after the render start, draw_speedometer after the frame
// draw and release_resources before the render shutdown, subscribed in that order. The
// three hooks are in place when it returns.
void subscribe_handlers() noexcept;

// Render start: loads the dictionary through the host's loader, asks the host for its first
// texture when there is a dictionary, rebuilds the tables and writes the text-shift call
// patches. A repeated start loads again and overwrites what it kept.
void load_resources() noexcept;

// Render shutdown: forgets the dictionary and its texture, so that nothing destroyed is
// ever bound, and hands the dictionary to the host's destroyer when there is one.
void release_resources() noexcept;

// Each angle is i degrees rounded to single precision before its double-precision sine and
// cosine, hence cos_table[90] = -4.371139e-8 and sin_table[180] = -8.742278e-8, not 0.
void build_trig_tables() noexcept;

}  // namespace speedometer
