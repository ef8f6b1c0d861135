// Library entry: the start-up runs when the game maps the plug-in, in executable 1.0 US only.

#include "hour_chime.h"

#include "host_interface.h"

#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    return host::onLibraryNotification(instance, reason, reserved, &hourchime::startUp);
}
