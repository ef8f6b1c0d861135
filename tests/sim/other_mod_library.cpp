#include "other_mod.h"

#include "simulated_host.h"

#include <cstring>
#include <stdexcept>

namespace sim {

namespace {

using Hook = std::uintptr_t (*)(std::uintptr_t site, int code, int writeBack, volatile std::uint32_t* counter,
                                volatile bool* unloadRan);
using HookAs = std::uintptr_t (*)(std::uintptr_t site, int form, int code, int writeBack,
                                  volatile std::uint32_t* counter, volatile bool* unloadRan);
using Unhook = void (*)(bool always);

}  // namespace

const char* name(OtherWriteBack writeBack) {
    switch (writeBack) {
        case OtherWriteBack::Always: return "writing back always";
        case OtherWriteBack::WhileUnchanged: return "writing back only while unchanged";
        case OtherWriteBack::Never: return "never writing back";
    }
    return "?";
}

const char* name(OtherCode code) {
    switch (code) {
        case OtherCode::OwnImage: return "its code in its own image";
        case OtherCode::Trampoline: return "its code in a trampoline";
        case OtherCode::HeapTrampoline: return "its code in a block of an executable heap";
        case OtherCode::LeftTrampoline: return "its code in a trampoline it leaves behind";
    }
    return "?";
}

const char* name(OtherForm form) {
    switch (form) {
        case OtherForm::CallChained: return "a CALL";
        case OtherForm::CallOverCode: return "a CALL over code";
        case OtherForm::JumpAndNop: return "a JMP and a NOP";
        case OtherForm::IndirectJump: return "an FF 25 jump through its slot";
        case OtherForm::PushReturn: return "a PUSH and RET";
    }
    return "?";
}

OtherMod::OtherMod(const std::string& name) {
    path_ = makeTemporaryFolder() + name + ".dll";
    if (!CopyFileA((binaryFolder() + "other_mod.dll").c_str(), path_.c_str(), FALSE)) {
        throw std::runtime_error("cannot copy other_mod.dll");
    }
    handle_ = LoadLibraryA(path_.c_str());
    if (handle_ == nullptr) throw std::runtime_error("cannot load " + path_);
}

OtherMod::~OtherMod() {
    // Windows does not delete the file of a loaded library, so the unload comes first; the folder
    // goes last because it must be empty.
    unload();
    if (data_ != nullptr) VirtualFree(data_, 0, MEM_RELEASE);
    DeleteFileA(path_.c_str());
    RemoveDirectoryA(path_.substr(0, path_.rfind('\\')).c_str());
}

bool OtherMod::hook(std::uintptr_t site, OtherCode code, OtherWriteBack writeBack) {
    const auto function = reinterpret_cast<Hook>(reinterpret_cast<void*>(GetProcAddress(handle_, "otherModHook")));
    code_ = function(site, static_cast<int>(code), static_cast<int>(writeBack), &calls_, &unloadRan_);
    return code_ != 0;
}

bool OtherMod::hookAs(std::uintptr_t site, OtherForm form, OtherCode code, OtherWriteBack writeBack) {
    const auto function = reinterpret_cast<HookAs>(reinterpret_cast<void*>(GetProcAddress(handle_, "otherModHookAs")));
    code_ = function(site, static_cast<int>(form), static_cast<int>(code), static_cast<int>(writeBack), &calls_,
                     &unloadRan_);
    return code_ != 0;
}

void OtherMod::unhook(bool always) {
    reinterpret_cast<Unhook>(reinterpret_cast<void*>(GetProcAddress(handle_, "otherModUnhook")))(always);
}

void OtherMod::freeTrampoline() {
    reinterpret_cast<void (*)()>(reinterpret_cast<void*>(GetProcAddress(handle_, "otherModFreeTrampoline")))();
}

void OtherMod::unload() {
    if (handle_ == nullptr) return;
    FreeLibrary(handle_);
    handle_ = nullptr;
}

bool OtherMod::commitItsCodeAgainAsData() {
    if (data_ != nullptr) return true;
    // A reservation starts on the 64 KB allocation granularity: from there up to the end of
    // the code's page.
    const std::uintptr_t base = code_ & ~std::uintptr_t{0xFFFF};
    // With code_ at 0x10012345 the base is 0x10010000 and the size 0x10013000 - 0x10010000 =
    // 0x3000.
    const std::size_t size = (code_ & ~std::uintptr_t{0xFFF}) + 0x1000 - base;
    // A range that is still reserved cannot be reserved again, so this yields null until the
    // library has left these addresses.
    data_ = VirtualAlloc(reinterpret_cast<void*>(base), size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (data_ != nullptr) std::memset(data_, 0, size);
    return data_ != nullptr;
}

}  // namespace sim
