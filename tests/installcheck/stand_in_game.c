/* A stand-in for the game's executable, read by the check-up and never run: its import
   table names the libraries the game loads (DINPUT8.dll, d3d9.dll, vorbisFile.dll, mss32.dll
   and the system's; WINMM.dll only through mss32.dll, as the game's own sound library does), from import libraries made of the .def files beside the build, and
   its entry-point field is that of 1.0 US (0x824570 at image base 0x400000). */

int DirectInput8Create(void);
int Direct3DCreate9(void);
int ov_open_callbacks(void);
int AIL_startup(void);
int GetStartupInfoA(void);
int MessageBoxA(void);
int RegOpenKeyExA(void);

/* Each import is named once, so that the linker keeps it. */
int gameImports(void) {
    return DirectInput8Create() + Direct3DCreate9() + ov_open_callbacks() + AIL_startup() + GetStartupInfoA() +
           MessageBoxA() + RegOpenKeyExA();
}
