/* The tests' own ASI loader for the check-up's watch, of the dinput8.dll kind: while
   Windows maps it into the stand-in game, inside its DllMain, it loads every *.asi file of
   the current folder by its bare name, and no other folder. It has a name of its own, so
   that Wine never takes one of its own libraries in its place. It also counts the
   breakpoints the game's own handlers get to see: a debugger keeps the loader's first one
   to itself. Built without the C runtime. */

#include <windows.h>

static volatile LONG breakpointsSeen = 0;

static LONG CALLBACK countBreakpoints(EXCEPTION_POINTERS* exception) {
    if (exception->ExceptionRecord->ExceptionCode == EXCEPTION_BREAKPOINT) ++breakpointsSeen;
    return EXCEPTION_CONTINUE_SEARCH;
}

__declspec(dllexport) int __stdcall watchLoaderBreakpointsSeen(void) { return breakpointsSeen; }

BOOL __stdcall watchLoaderEntry(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance;
    (void)reserved;
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    AddVectoredExceptionHandler(1, &countBreakpoints);
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA(".\\*.asi", &found);
    if (search == INVALID_HANDLE_VALUE) return TRUE;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) LoadLibraryA(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return TRUE;
}
