/* A stand-in ASI loader for the check-up's tests: a library that names the files it would
   load, as every ASI loader does, and does nothing else. Built without the C runtime. */

const char loadedFiles[] = "scripts\\*.asi";

int __stdcall standInLoaderEntry(void* instance, unsigned long reason, void* reserved) {
    (void)instance;
    (void)reason;
    (void)reserved;
    return loadedFiles[0] != 0;
}
