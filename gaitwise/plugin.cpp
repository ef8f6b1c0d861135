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

// libstdc++'s reserve for exceptions thrown on an exhausted heap, which it allocates when
// the library loads and never frees by itself (about 19 KB).
namespace __gnu_cxx {
void __freeres() noexcept;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    host::onLibraryNotification(instance, reason, reserved, &startInactiveOnBadSettings);
    // Given back at FreeLibrary, so that loading and unloading again leaves nothing behind;
    // nothing is thrown once the start-up is over.
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr) __gnu_cxx::__freeres();
    return TRUE;
}
