#pragma once
// Another mod in the simulated game: other_mod.dll, a library of its own that knows nothing
// of the patching layer. It hooks one host CALL site the way hooking libraries do (a CALL to
// code in its own image, or to a trampoline in executable memory it allocates), calls on to
// what the site named before, and at its unload writes the site back as it was made to:
// always, only while the site still holds its own bytes, or never. Then its code is gone.

#include <windows.h>

#include <cstdint>
#include <string>

namespace sim {

enum class OtherWriteBack : int {
    Always,          // the bytes it found, whatever the site holds (as kit-built mods do)
    WhileUnchanged,  // only while the site still holds its own CALL
    Never,
};

enum class OtherCode : int {
    OwnImage,        // the site's CALL leads into the library itself
    Trampoline,      // into executable memory it allocated, freed at its unload
    HeapTrampoline,  // into a block of an executable heap of its own, freed (the heap stays)
    LeftTrampoline,  // into executable memory it allocated and leaves behind at its unload
};

// How it writes its hook.
enum class OtherForm : int {
    CallChained,   // E8 over a CALL or JMP, calling on to what that named
    CallOverCode,  // E8 over any five bytes (its code is not to be run)
    JumpAndNop,    // E9 and 0x90 over a six-byte instruction, which its code runs from a copy
    IndirectJump,  // FF 25 through a slot of its own, the same
    PushReturn,    // 68 imm32 C3, the same
};

const char* name(OtherWriteBack writeBack);
const char* name(OtherCode code);
const char* name(OtherForm form);

// One copy of other_mod.dll, loaded from a file of its own (so that several are several
// modules). It keeps one hook: hooking again moves it to the new site (in its own image
// only), and its unload writes back the last one.
class OtherMod {
public:
    explicit OtherMod(const std::string& name = "other_mod");
    ~OtherMod();  // unloads it if it is still loaded, gives back memory committed in its place
    OtherMod(const OtherMod&) = delete;
    OtherMod& operator=(const OtherMod&) = delete;

    // Writes E8 at `site` to its code, which counts the pass and jumps on to the routine the
    // CALL or JMP there named before. False when the site holds neither.
    bool hook(std::uintptr_t site, OtherCode code, OtherWriteBack writeBack);
    // The same in any form; five bytes for the CALLs, six for the others.
    bool hookAs(std::uintptr_t site, OtherForm form, OtherCode code, OtherWriteBack writeBack);
    // Takes its hook out before its FreeLibrary, as a mod manager may ask it to: its write-back
    // now (always: whatever the site holds; else only while the site holds its own bytes), and
    // none at its unload.
    void unhook(bool always);
    // Frees its trampoline now, leaving its hook as it stands.
    void freeTrampoline();

    std::uint32_t calls() const { return calls_; }
    // Where its CALL at the site leads.
    std::uintptr_t code() const { return code_; }
    HMODULE handle() const { return handle_; }

    // FreeLibrary, as a tool unloading mods does. Its own unload (the write-back, freeing its
    // code) runs when the last reference on it goes, which may be later.
    void unload();
    bool unloadRan() const { return unloadRan_; }

    // Once its code is gone: that memory committed again, as read-write data, until this
    // object goes. False (nothing committed) while its code is still mapped.
    bool commitItsCodeAgainAsData();

private:
    std::string path_;
    HMODULE handle_ = nullptr;
    std::uintptr_t code_ = 0;
    volatile std::uint32_t calls_ = 0;
    volatile bool unloadRan_ = false;
    void* data_ = nullptr;
};

}  // namespace sim
