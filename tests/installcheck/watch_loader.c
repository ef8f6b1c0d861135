/* The tests' own ASI loader for the check-up's watch, of the dinput8.dll kind: while
   Windows maps it into the stand-in game, inside its DllMain, it loads every *.asi file of
   the current folder by its bare name, and no other folder. It has a name of its own, so
   that Wine never takes one of its own libraries in its place. It also counts the
   breakpoints the game's own handlers get to see: a debugger keeps the loader's first one
   to itself. Built without the C runtime; with WATCH_LOADER_LATE it loads them 3 s after the
   start instead (WATCH_LOADER_VERY_LATE: a minute after); with WATCH_LOADER_EXCLUDES it leaves out the files its list in
   scripts\gta_sa\settings.ini names after [excludes]. */

#include <windows.h>

static volatile LONG breakpointsSeen = 0;

static LONG CALLBACK countBreakpoints(EXCEPTION_POINTERS* exception) {
    if (exception->ExceptionRecord->ExceptionCode == EXCEPTION_BREAKPOINT) ++breakpointsSeen;
    return EXCEPTION_CONTINUE_SEARCH;
}

__declspec(dllexport) int __stdcall watchLoaderBreakpointsSeen(void) { return breakpointsSeen; }

#if defined(WATCH_LOADER_EXCLUDES)
/* The names after [excludes] in its list, as the vorbisFile.dll kind keeps them out. */
static char excluded[4096];

static int isExcluded(const char* name) {
    for (const char* line = excluded; *line; line += lstrlenA(line) + 1) {
        if (lstrcmpiA(line, name) == 0) return 1;
    }
    return 0;
}
#else
static int isExcluded(const char* name) {
    (void)name;
    return 0;
}
#endif

static void loadPlugins(void) {
#if defined(WATCH_LOADER_EXCLUDES)
    GetPrivateProfileSectionA("excludes", excluded, sizeof excluded, ".\\scripts\\gta_sa\\settings.ini");
#endif
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA(".\\*.asi", &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !isExcluded(found.cFileName)) {
            LoadLibraryA(found.cFileName);
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

#if defined(WATCH_LOADER_LATE) || defined(WATCH_LOADER_VERY_LATE)
/* A loader that runs late, as one behind a copy protection: 3 s after the start, or a
   minute, past the watch's limit. */
#if defined(WATCH_LOADER_LATE)
#define LATE_BY 3000
#else
#define LATE_BY 60000
#endif
static DWORD __stdcall loadLate(LPVOID unused) {
    (void)unused;
    Sleep(LATE_BY);
    loadPlugins();
    return 0;
}
#endif

BOOL __stdcall watchLoaderEntry(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance;
    (void)reserved;
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    AddVectoredExceptionHandler(1, &countBreakpoints);
#if defined(WATCH_LOADER_LATE) || defined(WATCH_LOADER_VERY_LATE)
    CloseHandle(CreateThread(NULL, 0, &loadLate, NULL, 0, NULL));
#else
    loadPlugins();
#endif
    return TRUE;
}
