// Library entry: the jump patch goes in when the game maps the plug-in.

#include "hook_entry.h"

#include "host_interface.h"

#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    return host::onLibraryNotification(instance, reason, reserved,
                                       &vehiclefire::installVehicleFireHook);
}
