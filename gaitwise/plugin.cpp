// Library entry: the whole start-up runs while the game maps the plug-in.

#include "own_memory.h"
#include "startup.h"

#include "host_interface.h"

#include <windows.h>

namespace {

// Every setting is read before the first host write. A switch in Gaitwise.ini that is not a
// whole number, or a file that does not fit in memory, leaves the plug-in inactive and the
// game untouched; the load succeeds either way, and nothing is thrown.
void startUp() noexcept {
    gaitwise::MoveSettingsReading reading;
    auto read = [&reading] { reading = gaitwise::readSettingsBesidePlugin(); };
    if (!gaitwise::readWithOwnMemory(read)) return;
    gaitwise::startUp(reading);
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    return host::onLibraryNotification(instance, reason, reserved, &startUp);
}
