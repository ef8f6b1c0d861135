/* The tests' own ASI loader for the check-up's watch, of the dinput8.dll kind: while
   Windows maps it into the stand-in game, inside its DllMain, it loads every *.asi file of
   the current folder by its bare name, and no other folder. It has a name of its own, so
   that Wine never takes one of its own libraries in its place. Built without the C
   runtime. */

#include <windows.h>

__declspec(dllexport) int __stdcall watchLoaderLoaded(void) { return 1; }

BOOL __stdcall watchLoaderEntry(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance;
    (void)reserved;
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA(".\\*.asi", &found);
    if (search == INVALID_HANDLE_VALUE) return TRUE;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) LoadLibraryA(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return TRUE;
}
