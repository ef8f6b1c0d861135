#include "text_shift.h"

#include "drawing.h"

#include "host_interface.h"

namespace speedometer {

namespace {

constexpr float kTextShift = 355.0f;

using TextPrinter = host::CdeclRoutine<std::uint32_t(float, float, std::uintptr_t)>;

std::uint32_t print_shifted(std::uintptr_t printer, float x, float y, std::uintptr_t text) noexcept {
    const auto vehicle = host::CdeclRoutine<std::uintptr_t(std::int32_t, std::int32_t)>{
        kPlayerVehicleQuery}(-1, 0);
    if (vehicle != 0) x = x - ui_scale(kTextShift);
    return TextPrinter{printer}(x, y, text);
}

}  // namespace

void install_text_shift_hooks() noexcept {
    // The game's own CALLs there are what unloading puts back when another mod's code, which
    // stood there when the patch went in, is gone by then.
    host::installCallPatch(kTextSite1, reinterpret_cast<const void*>(&shift_text_wrapper_1),
                           host::gameCall(kTextSite1, kTextPrinter1));
    host::installCallPatch(kTextSite2, reinterpret_cast<const void*>(&shift_text_wrapper_2),
                           host::gameCall(kTextSite2, kTextPrinter2));
}

std::uint32_t __cdecl shift_text_wrapper_1(float x, float y, std::uintptr_t text) noexcept {
    return print_shifted(kTextPrinter1, x, y, text);
}

std::uint32_t __cdecl shift_text_wrapper_2(float x, float y, std::uintptr_t text) noexcept {
    return print_shifted(kTextPrinter2, x, y, text);
}

}  // namespace speedometer
