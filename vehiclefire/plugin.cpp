// Library entry: the jump patch goes in when the game maps the plug-in.

#include "hook_entry.h"

#include "host_interface.h"

#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
        host::identifyExecutable();
        vehiclefire::installVehicleFireHook();
    }
    return TRUE;
}
