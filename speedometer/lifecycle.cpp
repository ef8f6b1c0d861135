/*
 * Hooks the speedometer into three host call sites, fills what drawing relies on when the renderer
 * starts and drops the host's resources when it shuts down. The dictionary handle and the texture
 * found in it share one record, so they are cleared together. The sine and cosine tables are
 * separate from it and stay filled after a release.
 */
#include "lifecycle.h"

#include "drawing.h"
#include "text_shift.h"

#include "host_interface.h"

#include <cmath>

namespace speedometer {

namespace {

constexpr std::uintptr_t kDictionaryLoader = 0x5B3860;     // (path) -> dictionary
constexpr std::uintptr_t kFirstTextureLookup = 0x734940;   // (dictionary) -> texture
constexpr std::uintptr_t kDictionaryDestroyer = 0x7F36A0;  // (dictionary)

constexpr float kRadiansPerDegree = 0.017453292f;

}  // namespace

LoadedResources loaded_resources;
std::array<float, kTableDegrees> sin_table{};
std::array<float, kTableDegrees> cos_table{};

void subscribe_handlers() noexcept {
    host::CallSiteEvent<kRenderStartSite>::subscribeAfter(&load_resources);
    host::CallSiteEvent<kFrameDrawSite>::subscribeAfter(&draw_speedometer);
    host::CallSiteEvent<kRenderShutdownSite>::subscribeBefore(&release_resources);
}

void load_resources() noexcept {
    loaded_resources.texture_dictionary =
        host::CdeclRoutine<std::uintptr_t(const char*)>{kDictionaryLoader}(kDictionaryPath);
    loaded_resources.atlas_texture =
        loaded_resources.texture_dictionary == 0
            ? 0
            : host::CdeclRoutine<std::uintptr_t(std::uintptr_t)>{kFirstTextureLookup}(
                  loaded_resources.texture_dictionary);
    // Neither step depends on the dictionary, so both run even when the file is missing.
    build_trig_tables();
    install_text_shift_hooks();
}

void release_resources() noexcept {
    const std::uintptr_t dictionary = loaded_resources.texture_dictionary;
    // Emptied before the destroyer runs, with the handle kept in a local; a second shutdown
    // without a new start finds null and destroys nothing twice.
    loaded_resources = LoadedResources{};
    if (dictionary != 0) host::CdeclRoutine<void(std::uintptr_t)>{kDictionaryDestroyer}(dictionary);
}

void build_trig_tables() noexcept {
    for (std::size_t i = 0; i < kTableDegrees; ++i) {
        const double angle = static_cast<float>(i) * kRadiansPerDegree;
        sin_table[i] = static_cast<float>(std::sin(angle));
        cos_table[i] = static_cast<float>(std::cos(angle));
    }
}

}  // namespace speedometer
