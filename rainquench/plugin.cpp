// Library entry: the rain pass is subscribed when the game maps the plug-in.

#include "rain_pass.h"

#include "host_interface.h"

#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    return host::onLibraryNotification(instance, reason, reserved, &rainquench::subscribeRainPass);
}
