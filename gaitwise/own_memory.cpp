#include "own_memory.h"

#include <windows.h>

#include <cstdlib>
#include <new>
#include <string>

// The standard library's two strings, compiled here without exceptions in place of the
// library's own copies, which are built with them and would bring the exception runtime and
// the unwinder into the link.
template class std::basic_string<char>;
template class std::basic_string<wchar_t>;

namespace gaitwise {

namespace {

HANDLE heap = nullptr;
void* recovery[5];  // __builtin_setjmp's buffer
bool reading = false;

void releaseHeap() noexcept {
    if (heap == nullptr) return;
    HeapDestroy(heap);
    heap = nullptr;
}

// Nothing allocates outside the reading; should anything, unloading still gives it back.
struct HeapRelease {
    ~HeapRelease() { releaseHeap(); }
} heapRelease;

void* allocate(std::size_t size) noexcept {
    if (heap == nullptr) heap = HeapCreate(0, 0, 0);
    return heap == nullptr ? nullptr : HeapAlloc(heap, 0, size == 0 ? 1 : size);
}

void release(void* block) noexcept {
    // A block of a heap already given back (an abandoned reading's) is gone with it.
    if (block != nullptr && heap != nullptr) HeapFree(heap, 0, block);
}

[[noreturn]] void abandonReading() noexcept {
    if (reading) __builtin_longjmp(recovery, 1);
    std::abort();  // outside the reading the plug-in allocates nothing
}

}  // namespace

bool readWithOwnMemory(void (*read)(void* context), void* context) noexcept {
    volatile bool completed = false;
    reading = true;
    if (__builtin_setjmp(recovery) == 0) {
        read(context);
        completed = true;
    }
    reading = false;
    releaseHeap();
    return completed;
}

}  // namespace gaitwise

void* operator new(std::size_t size) {
    if (void* block = gaitwise::allocate(size)) return block;
    gaitwise::abandonReading();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return gaitwise::allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return gaitwise::allocate(size); }
void operator delete(void* block) noexcept { gaitwise::release(block); }
void operator delete[](void* block) noexcept { gaitwise::release(block); }
void operator delete(void* block, std::size_t) noexcept { gaitwise::release(block); }
void operator delete[](void* block, std::size_t) noexcept { gaitwise::release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { gaitwise::release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { gaitwise::release(block); }

// What the standard library's code calls where it would throw.
namespace std {
void __throw_bad_alloc() { gaitwise::abandonReading(); }
void __throw_bad_array_new_length() { gaitwise::abandonReading(); }
void __throw_bad_function_call() { gaitwise::abandonReading(); }
void __throw_logic_error(const char*) { gaitwise::abandonReading(); }
void __throw_invalid_argument(const char*) { gaitwise::abandonReading(); }
void __throw_length_error(const char*) { gaitwise::abandonReading(); }
void __throw_out_of_range(const char*) { gaitwise::abandonReading(); }
void __throw_out_of_range_fmt(const char*, ...) { gaitwise::abandonReading(); }
}  // namespace std
