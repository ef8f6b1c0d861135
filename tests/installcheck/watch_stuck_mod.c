/* Another mod whose start-up goes wrong, as an .asi file beside the plug-ins: with MOD_HANGS
   its DllMain never returns (the game hangs in it); with MOD_FAILS it returns FALSE, so
   Windows unloads it again at once. Built without the C runtime. */

#include <windows.h>

BOOL __stdcall stuckModEntry(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance;
    (void)reserved;
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
#if defined(MOD_HANGS)
    for (;;) Sleep(1000);
#else
    return FALSE;
#endif
}
