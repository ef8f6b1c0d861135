/* Stand-in ASI loaders for the check-up's tests: libraries that name the files and folders
   they would read, as ASI loaders do, and do nothing else. Built without the C runtime, one
   library for each kind (the define names it):
     LOADER_EVERY_FOLDER  the game folder, scripts\ (and scripts\<exe name>\) and plugins\
     LOADER_GAME_FOLDER   the dinput8.dll kind: the current folder only
     LOADER_VORBIS        the vorbisFile.dll kind: hands the game's audio on to vorbisHooked.dll,
                          reads scripts\ and its switch files */

#if defined(LOADER_EVERY_FOLDER)
const char* const loaderTexts[] = {"*.asi", "scripts\\*.asi", "plugins\\*.asi"};
#elif defined(LOADER_GAME_FOLDER)
const char* const loaderTexts[] = {".\\*.asi"};
#elif defined(LOADER_VORBIS)
const char* const loaderTexts[] = {"vorbisHooked.dll", "*.asi", "scripts", "scripts\\global.ini", "settings.ini",
                                   "globalsets", "exclusivesets", "loadplugins", "[excludes]"};
#endif

int __stdcall standInLoaderEntry(void* instance, unsigned long reason, void* reserved) {
    (void)instance;
    (void)reason;
    (void)reserved;
    return loaderTexts[0][0] != 0;
}
