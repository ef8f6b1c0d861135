/* A stand-in library whose only ".asi" text is the name of a forwarded export,
   msvcrt.asin (see stand_in_forwarder.def): no ASI loader. */

int __stdcall standInLoaderEntry(void* instance, unsigned long reason, void* reserved) {
    (void)instance;
    (void)reason;
    (void)reserved;
    return 1;
}
