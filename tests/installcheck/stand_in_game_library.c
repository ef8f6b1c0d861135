/* Stand-ins for two of the game's own libraries, which the check-up must never take for an
   ASI loader. Built without the C runtime:
     GAME_VORBIS  the game's vorbisFile.dll: the audio calls the game imports, no ".asi"
     GAME_MILES   the game's mss32.dll: it names the .asi files of its sound codecs, and its
                  version resource (stand_in_miles.rc) names the Miles Sound System */

#if defined(GAME_VORBIS)
__declspec(dllexport) int ov_open_callbacks(void) { return 0; }
__declspec(dllexport) int ov_clear(void) { return 0; }
__declspec(dllexport) int ov_read(void) { return 0; }
__declspec(dllexport) int ov_info(void) { return 0; }
const char* const libraryTexts[] = {"Ogg Vorbis audio"};
#elif defined(GAME_MILES)
/* The game's sound library imports WINMM.dll, which the game's executable does not. */
int timeGetTime(void);
__declspec(dllexport) int AIL_startup(void) { return timeGetTime(); }
const char* const libraryTexts[] = {"*.asi", "mssmp3.asi", "mssvoice.asi"};
#endif

int __stdcall standInLibraryEntry(void* instance, unsigned long reason, void* reserved) {
    (void)instance;
    (void)reason;
    (void)reserved;
    return libraryTexts[0][0] != 0;
}
