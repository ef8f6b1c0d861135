// The players' programs catch every exception in wmain, so the runtime's verbose terminate
// handler, which names an uncaught exception's type, never has anything to say; linked in,
// it brings a 40 KB demangler along. This one ends the program at once instead.
#include <cstdlib>

namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
