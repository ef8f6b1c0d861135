// Library entry: the three event hooks go in when the game maps the plug-in; everything
// else waits for the host's render start.

#include "lifecycle.h"

#include "host_interface.h"

#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    return host::onLibraryNotification(instance, reason, reserved,
                                       &speedometer::subscribe_handlers);
}
