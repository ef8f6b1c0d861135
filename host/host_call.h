#pragma once
// The host's two calling forms, for routines at fixed addresses.

#include <cstdint>

namespace host {

template <typename Signature>
struct CdeclRoutine;

// A cdecl host routine: arguments pushed right to left, removed by the caller.
template <typename Result, typename... Args>
struct CdeclRoutine<Result(Args...)> {
    std::uintptr_t address;

    Result operator()(Args... args) const {
        return reinterpret_cast<Result(__cdecl*)(Args...)>(address)(args...);
    }
};

template <typename Signature>
struct ThiscallRoutine;

// A this-call host routine: the object in ECX, arguments on the stack, removed by the routine.
template <typename Result, typename... Args>
struct ThiscallRoutine<Result(Args...)> {
    std::uintptr_t address;

    Result operator()(std::uintptr_t object, Args... args) const {
        return reinterpret_cast<Result(__thiscall*)(void*, Args...)>(address)(
            reinterpret_cast<void*>(object), args...);
    }
    Result operator()(void* object, Args... args) const {
        return reinterpret_cast<Result(__thiscall*)(void*, Args...)>(address)(object, args...);
    }
};

}  // namespace host
