/* The simulated host process: an executable at image base 0x400000 whose image reaches
   over the game's whole address range. It loads the test driver named on its command
   line and runs its exported `runHostedTests`. Built without the C runtime, so nothing
   but this file's few bytes of code lies below the host area. */

#include <windows.h>

/* The first bytes of code at 0x401000, where the game keeps its version probe: they read
   as 0x53EC8B55, the probe value of executable 1.0 US. Tests rewrite them. */
__asm__(".text\n"
        ".globl _versionProbe\n"
        "_versionProbe:\n"
        ".byte 0x55, 0x8B, 0xEC, 0x53\n"
        ".fill 12, 1, 0xCC\n");

/* Uninitialised, writable, executable memory from 0x402000 to 0xCFC000, where the game's
   code, data and globals live in the simulation. It is cut in two around the page 0x824000,
   which holds the game's entry point: executable 1.0 US is known by an entry point of
   0x824570 (or 0x82457C in its other build), so the host's entry lies there too. Each host
   executable picks one of these entries, or simHostStart itself for an executable that
   must not pass for 1.0 US. The addresses move with the image base of a rebased host. */
__asm__(".section .hostlow, \"bwx\"\n"
        ".globl _hostMemory\n"
        "_hostMemory:\n"
        ".space 0x422000\n"
        ".section .hostentry, \"xw\"\n"
        ".fill 0x570, 1, 0xCC\n"
        ".globl _us10Entry\n"
        "_us10Entry:\n"                   /* 0x824570 */
        "jmp _simHostStart@0\n"
        ".fill 7, 1, 0xCC\n"
        ".globl _us10AlternateEntry\n"
        "_us10AlternateEntry:\n"          /* 0x82457C */
        "jmp _simHostStart@0\n"
        ".balign 0x1000, 0xCC\n"
        ".section .hosthigh, \"bwx\"\n"
        ".space 0x4D7000\n"
        ".text\n");

typedef int(__cdecl* RunHostedTests)(void);

static void writeError(const char* text) {
    DWORD length = 0, written = 0;
    while (text[length]) ++length;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, length, &written, NULL);
}

/* The second command-line word: the driver library. */
static const WCHAR* driverArgument(WCHAR* line) {
    WCHAR* p = line;
    if (*p == L'"') {
        for (++p; *p && *p != L'"'; ++p) {}
        if (*p) ++p;
    } else {
        while (*p && *p != L' ' && *p != L'\t') ++p;
    }
    while (*p == L' ' || *p == L'\t') ++p;
    WCHAR* start = p;
    if (*p == L'"') {
        start = ++p;
        while (*p && *p != L'"') ++p;
    } else {
        while (*p && *p != L' ' && *p != L'\t') ++p;
    }
    *p = 0;
    return start;
}

void __stdcall simHostStart(void) {
    WCHAR line[1024]; /* under a page: no stack probe without the C runtime */
    const WCHAR* source = GetCommandLineW();
    int i = 0;
    for (; source[i] && i < 1023; ++i) line[i] = source[i];
    line[i] = 0;

    HMODULE driver = LoadLibraryW(driverArgument(line));
    if (!driver) {
        writeError("sim_host: cannot load the test driver named on the command line\n");
        ExitProcess(2);
    }
    RunHostedTests run = (RunHostedTests)GetProcAddress(driver, "runHostedTests");
    if (!run) {
        writeError("sim_host: the test driver has no runHostedTests\n");
        ExitProcess(2);
    }
    ExitProcess((UINT)run());
}
