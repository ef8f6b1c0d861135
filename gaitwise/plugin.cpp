// Library entry: the whole start-up runs while the game maps the plug-in.

#include "startup.h"

#include "host_interface.h"

#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
        host::identifyExecutable();
        // Nothing may escape into the loader: an exception here would end the game. A
        // switch in Gaitwise.ini that is not a number stops the start-up before its first
        // host write, so the plug-in simply stays inactive and the game runs on.
        try {
            gaitwise::startUp();
        } catch (...) {
        }
    }
    return TRUE;
}
