#pragma once
// Two of the host's texts print where the speedometer sits; while the player has a vehicle
// they move left by 355 units of a 1080-line screen, one more than the dial's distance from
// the right edge. The host's two CALLs are pointed at wrappers of the same form.

#include <cstdint>

namespace speedometer {

// Host CALL sites and the text printers they call, cdecl (x, y, text) with float pixels.
constexpr std::uintptr_t kTextSite1 = 0x58AE5D;
constexpr std::uintptr_t kTextPrinter1 = 0x71A820;
constexpr std::uintptr_t kTextSite2 = 0x58B156;
constexpr std::uintptr_t kTextPrinter2 = 0x71A700;

// Writes E8 rel32 at both sites towards the wrappers; the same bytes each time. What the
// sites called before is not called: the wrappers call the printers themselves. Unloading
// writes the sites back while they still hold these CALLs: what was there before, or the
// game's own CALL of the printer where that is gone.
void install_text_shift_hooks() noexcept;

// Ask the host for the player's vehicle with (-1, 0); with one, whatever its kind, x is
// lowered by ui_scale(355). Then the printer of their site is called with x, y and the
// untouched text, and its result returned.
std::uint32_t __cdecl shift_text_wrapper_1(float x, float y, std::uintptr_t text) noexcept;
std::uint32_t __cdecl shift_text_wrapper_2(float x, float y, std::uintptr_t text) noexcept;

}  // namespace speedometer
