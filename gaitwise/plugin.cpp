// Library entry: the whole start-up runs while the game maps the plug-in.

#include "startup.h"

#include "host_interface.h"

#include <windows.h>

namespace {

// Nothing may escape into the loader: an exception there would end the game. A switch in
// Gaitwise.ini that is not a number stops the start-up before its first host write, so the
// plug-in simply stays inactive and the game runs on.
void startInactiveOnBadSettings() noexcept {
    try {
        gaitwise::startUp();
    } catch (...) {
    }
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    return host::onLibraryNotification(instance, reason, reserved, &startInactiveOnBadSettings);
}
