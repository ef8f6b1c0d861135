/* Another mod for the check-up's watch: a library that changes one place of the game that
   vehiclefire.asi changes too, after it. While it is loaded (an .asi file beside the
   plug-ins) it first loads vehiclefire.asi itself, whatever order the loader finds the
   files in, then writes a JMP of its own over the vehicle code's place. Built without the C
   runtime. */

#include <windows.h>

#define VEHICLE_CODE_PLACE 0x6A710E

static void __stdcall otherModsCode(void) {}

BOOL __stdcall otherModEntry(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance;
    (void)reserved;
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    LoadLibraryA("vehiclefire.asi");
    unsigned char* place = (unsigned char*)VEHICLE_CODE_PLACE;
    DWORD previous = 0;
    if (!VirtualProtect(place, 5, PAGE_EXECUTE_READWRITE, &previous)) return TRUE;
    const DWORD displacement = (DWORD)&otherModsCode - (VEHICLE_CODE_PLACE + 5);
    place[0] = 0xE9;
    for (int i = 0; i < 4; ++i) place[1 + i] = (unsigned char)(displacement >> (8 * i));
    VirtualProtect(place, 5, previous, &previous);
    return TRUE;
}
