// The C++ exception runtime of a plug-in that throws and catches inside itself (add_plugin's
// USES_EXCEPTIONS), set up so that unloading the library gives everything back.
//
// The runtime's thread support, a statically linked POSIX thread library, takes a
// thread-local storage slot and a record of the loading thread the first time the unwinder
// asks for a once-only initialisation (already when the library registers its unwind
// tables) and never gives them back when the library is unloaded; so does the emulated
// thread-local storage in which libstdc++ keeps each thread's exception state. Every load
// and unload would use up one of the process's thread-local storage slots, until the C++
// runtime aborts. A plug-in starts no thread and throws only during its start-up, on the
// thread that loads it, so single-thread versions of those two needs serve: defined here,
// they keep the thread library and the emulated storage out of the link.

#include <cxxabi.h>

namespace {

// The layout of libstdc++'s __cxa_eh_globals: the exceptions being handled, and how many
// are thrown but not yet caught.
struct ExceptionGlobals {
    void* caughtExceptions;
    unsigned int uncaughtExceptions;
};

ExceptionGlobals exceptionGlobals{};

// libstdc++'s reserve for exceptions thrown on an exhausted heap, which it allocates when the
// library loads and never frees by itself (about 19 KB).
struct EmergencyPoolRelease {
    ~EmergencyPoolRelease();
} emergencyPoolRelease;

}  // namespace

namespace __gnu_cxx {
void __freeres() noexcept;
}

// pthread_once for the unwinder and the runtime: the flag is a pthread_once_t (a long), 0
// until the initialisation has run.
extern "C" int pthread_once(long* done, void (*initialise)()) {
    if (*done == 0) {
        *done = 1;
        initialise();
    }
    return 0;
}

extern "C" __cxxabiv1::__cxa_eh_globals* __cxa_get_globals() noexcept {
    return reinterpret_cast<__cxxabiv1::__cxa_eh_globals*>(&exceptionGlobals);
}

extern "C" __cxxabiv1::__cxa_eh_globals* __cxa_get_globals_fast() noexcept {
    return reinterpret_cast<__cxxabiv1::__cxa_eh_globals*>(&exceptionGlobals);
}

// Runs when the library is unloaded, after its last exception.
EmergencyPoolRelease::~EmergencyPoolRelease() { __gnu_cxx::__freeres(); }
