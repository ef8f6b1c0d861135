/* Presses Ctrl+C in the console of another process, as a player does in the check-up's
   window: watch_ctrl_c.exe PROCESS_ID. It leaves its own console (if any), joins the other
   one, ignores the event itself and ends at once. Exit code 0 when the event was sent. */

#include <windows.h>

static BOOL WINAPI ignoreIt(DWORD event) {
    (void)event;
    return TRUE;
}

int main(int argc, char** argv) {
    if (argc != 2) return 1;
    DWORD process = 0;
    for (const char* digit = argv[1]; *digit >= '0' && *digit <= '9'; ++digit) {
        process = process * 10 + (DWORD)(*digit - '0');
    }
    FreeConsole();
    if (!AttachConsole(process)) return 2;
    SetConsoleCtrlHandler(&ignoreIt, TRUE);
    if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) return 3;
    ExitProcess(0);
}
