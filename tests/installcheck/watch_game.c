/* A stand-in game for the check-up's watch: an executable at image base 0x400000 that
   passes for 1.0 US (entry point 0x824570) with memory at the game's whole address range,
   like tests/sim/sim_host.c, and the game's own bytes already in the image file at every
   place the plug-ins change: a loader of the dinput8.dll kind loads them inside its
   DllMain, before the game's entry runs. It imports watch_loader.dll, the tests' own loader,
   which loads the *.asi files of the current folder, and then waits as a game does until it
   is ended; it ends at once with exit code 185 when its handlers saw a breakpoint it did
   not set. Built without the C runtime; each variant is one define:
     WATCH_GAME_EXITS              ends at once with exit code 3
     WATCH_GAME_KEEPS_LOADING      loads and frees watch_library.dll every 300 ms, for ever
     WATCH_GAME_HANDLES_EXCEPTION  reads address 0, takes the fault in its own handler, then
                                   loads late\vehiclefire.asi, which only a game that went on
                                   loads
     WATCH_GAME_CRASHES            reads address 0 without a handler
     WATCH_GAME_UNLOADS            unloads vehiclefire.asi again
     WATCH_GAME_LAUNCHES           a launcher: started without --launched, it starts itself
                                   again with it as a second process and ends
     WATCH_GAME_SECOND_COPY        loads late\gaitwise.asi and late\vehiclefire.asi, second
                                   copies after the first
     WATCH_GAME_HANDLES_THEN_EXITS reads address 0, takes the fault in its own handler, then
                                   ends normally with exit code 0
   and the entry point picked at link time makes the other-version variant. */

#include <windows.h>

/* The version probe of 1.0 US at 0x401000. */
__asm__(".text\n"
        ".globl _versionProbe\n"
        "_versionProbe:\n"
        ".byte 0x55, 0x8B, 0xEC, 0x53\n"
        ".fill 12, 1, 0xCC\n");

/* From 0x402000 to 0x824000: empty memory (bss) between pages that hold the game's own
   bytes at the plug-ins' places. An event place holds the game's CALL to a routine of its
   own, a data place the game's value. Every section is a whole number of pages, so each
   starts where the last one ends. */
#define GAP(name, size) ".section " name ", \"bwx\"\n.space " size "\n"
#define CALL_TO(target) ".byte 0xE8\n.long " target " - (. + 4)\n"

__asm__(GAP(".wgap1", "0x13A000")
        /* 0x53C000: the rain pass's place, the render shutdown's and the frame's. */
        ".section .wsite1, \"dwx\"\n"
        "_site1:\n"
        ".org 0x077, 0xCC\n" CALL_TO("_rainRoutine")
        ".org 0x1910, 0xCC\n" CALL_TO("_renderShutdownRoutine")
        ".org 0x24FF, 0xCC\n" CALL_TO("_frameRoutine")
        ".org 0x2F00, 0xCC\n"
        "_rainRoutine: ret\n"
        ".org 0x2F10, 0xCC\n"
        "_renderShutdownRoutine: ret\n"
        ".org 0x2F20, 0xCC\n"
        "_frameRoutine: ret\n"
        ".org 0x3000, 0xCC\n"
        GAP(".wgap2", "0x4B000")
        /* 0x58A000: the two text printers' places. */
        ".section .wsite2, \"dwx\"\n"
        ".org 0xE5D, 0xCC\n" CALL_TO("_textPrinter1")
        ".org 0x1156, 0xCC\n" CALL_TO("_textPrinter2")
        ".org 0x1F00, 0xCC\n"
        "_textPrinter1: ret\n"
        ".org 0x1F10, 0xCC\n"
        "_textPrinter2: ret\n"
        ".org 0x2000, 0xCC\n"
        GAP(".wgap3", "0x33000")
        /* 0x5BF000: the render start's place. */
        ".section .wsite3, \"dwx\"\n"
        ".org 0x3A1, 0xCC\n" CALL_TO("_renderStartRoutine")
        ".org 0xF00, 0xCC\n"
        "_renderStartRoutine: ret\n"
        ".org 0x1000, 0xCC\n"
        GAP(".wgap4", "0x4A000")
        /* 0x60A000: the blend speeds (S = 4.0) and the sprint blend's 18 bytes. */
        ".section .wsite4, \"dwx\"\n"
        ".org 0xD40, 0xCC\n.float 4.0\n"
        ".org 0xE23, 0xCC\n.float 4.0\n"
        ".org 0xF1B, 0xCC\n.float -4.0\n"
        ".org 0x1279, 0xCC\n.float 4.0\n"
        ".org 0x128F, 0xCC\n.fill 18, 1, 0x90\n"
        ".org 0x12B0, 0xCC\n.float 2.0\n"
        ".org 0x12DD, 0xCC\n.float 2.0\n"
        ".org 0x12E4, 0xCC\n.float -2.0\n"
        ".org 0x2000, 0xCC\n"
        GAP(".wgap5", "0x7C000")
        /* 0x688000: the walk hook's place, the walk speed 1.0 and the blend progress's
           address operand. */
        ".section .wsite5, \"dwx\"\n"
        ".org 0x466, 0xCC\n.fill 5, 1, 0x90\n"
        ".org 0x481, 0xCC\n.float 1.0\n"
        ".org 0x522, 0xCC\n.long 0x858C2C\n"
        ".org 0x1000, 0xCC\n"
        GAP(".wgap6", "0x1E000")
        /* 0x6A7000: the vehicle code's load, MOV EAX, [ESI+0x594]. */
        ".section .wsite6, \"dwx\"\n"
        ".org 0x10E, 0xCC\n.byte 0x8B, 0x86, 0x94, 0x05, 0x00, 0x00\n"
        ".org 0x1000, 0xCC\n"
        GAP(".wgap7", "0x17C000")
        /* 0x824000: the entry points of 1.0 US. */
        ".section .hostentry, \"xw\"\n"
        ".fill 0x570, 1, 0xCC\n"
        ".globl _us10Entry\n"
        "_us10Entry:\n"
        "jmp _watchGameStart@0\n"
        ".balign 0x1000, 0xCC\n"
        GAP(".hosthigh", "0x4D7000")
        ".text\n");

/* The one export of watch_loader.dll: importing it makes Windows map the loader first. */
__declspec(dllimport) int __stdcall watchLoaderBreakpointsSeen(void);

/* The exit code of a game whose own handlers saw a breakpoint it did not set. */
#define SAW_A_BREAKPOINT 185

#if defined(WATCH_GAME_HANDLES_EXCEPTION) || defined(WATCH_GAME_CRASHES) || defined(WATCH_GAME_HANDLES_THEN_EXITS)
/* A read of address 0 and the place behind it, where the game's handler resumes. */
__asm__(".text\n"
        "_readAddressZero:\n"
        "movl 0x0, %eax\n"
        "_behindTheRead:\n"
        "ret\n");
void readAddressZero(void);
extern char behindTheRead[];
#endif

#if defined(WATCH_GAME_HANDLES_EXCEPTION) || defined(WATCH_GAME_HANDLES_THEN_EXITS)
static LONG CALLBACK takeTheFault(EXCEPTION_POINTERS* exception) {
    if (exception->ExceptionRecord->ExceptionCode != EXCEPTION_ACCESS_VIOLATION) return EXCEPTION_CONTINUE_SEARCH;
    exception->ContextRecord->Eip = (DWORD)behindTheRead;
    return EXCEPTION_CONTINUE_EXECUTION;
}
#endif

void __stdcall watchGameStart(void) {
    if (watchLoaderBreakpointsSeen() != 0) ExitProcess(SAW_A_BREAKPOINT);
#if defined(WATCH_GAME_EXITS)
    ExitProcess(3);
#elif defined(WATCH_GAME_KEEPS_LOADING)
    for (;;) {
        FreeLibrary(LoadLibraryA("watch_library.dll"));
        Sleep(300);
    }
#elif defined(WATCH_GAME_HANDLES_EXCEPTION)
    AddVectoredExceptionHandler(1, &takeTheFault);
    readAddressZero();
    LoadLibraryA("late\\vehiclefire.asi");
#elif defined(WATCH_GAME_CRASHES)
    readAddressZero();
#elif defined(WATCH_GAME_UNLOADS)
    FreeLibrary(GetModuleHandleA("vehiclefire.asi"));
#elif defined(WATCH_GAME_HANDLES_THEN_EXITS)
    AddVectoredExceptionHandler(1, &takeTheFault);
    readAddressZero();
    ExitProcess(0);
#elif defined(WATCH_GAME_SECOND_COPY)
    LoadLibraryA("late\\gaitwise.asi");
    LoadLibraryA("late\\vehiclefire.asi");
#elif defined(WATCH_GAME_LAUNCHES)
    const char* commandLine = GetCommandLineA();
    int launched = 0;
    for (const char* at = commandLine; *at; ++at) {
        if (lstrcmpA(at, "--launched") == 0) launched = 1;
    }
    if (!launched) {
        char path[MAX_PATH + 1];
        char again[MAX_PATH + 16] = "\"";
        GetModuleFileNameA(NULL, path, MAX_PATH);
        lstrcatA(again, path);
        lstrcatA(again, "\" --launched");
        STARTUPINFOA startup = {0};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started;
        if (!CreateProcessA(path, again, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &started)) ExitProcess(4);
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
        ExitProcess(0);
    }
#endif
    for (;;) Sleep(1000);
}
