/* A launcher, as a mod manager or a shortcut program starts the game: watch_launcher.exe
   GAME START_FOLDER starts GAME as a second process with START_FOLDER as its current
   folder, without waiting for it, and ends. Exit code 0 once the game is started. */

#include <windows.h>

int main(int argc, char** argv) {
    if (argc != 3) return 1;
    char commandLine[MAX_PATH + 3] = "\"";
    lstrcatA(commandLine, argv[1]);
    lstrcatA(commandLine, "\"");
    STARTUPINFOA startup = {0};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started;
    if (!CreateProcessA(argv[1], commandLine, NULL, NULL, FALSE, DETACHED_PROCESS, NULL, argv[2], &startup,
                        &started)) {
        return 2;
    }
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return 0;
}
