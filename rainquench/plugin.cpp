// Library entry: the rain pass is subscribed when the game maps the plug-in.

#include "rain_pass.h"

#include "host_interface.h"

#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
        host::identifyExecutable();
        rainquench::subscribeRainPass();
    }
    return TRUE;
}
