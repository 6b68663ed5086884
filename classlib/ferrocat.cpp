// Module ferrocat: the class library's exports.
//
// Threads: the library's one piece of state is the attached manager (and the start of the
// root range registered with it). ClassLib_Initialize and ClassLib_Terminate write it while
// no other call runs; everything else only reads it, so getMyClass and the MyClass
// operations may run on several host threads at once. Whether the manager's own operations
// may is the host's concern.
#include "ferrocat.h"

#include <link.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

namespace ferrocat {
namespace {

// No static object here may allocate on construction or destruction: C++ runs those when
// the library is loaded and unloaded, outside ClassLib_Initialize and ClassLib_Terminate,
// with no manager attached.
//
// Both live in the library's static data, inside the root range they describe: a manager
// that scans its roots finds the library's references there.
const MemoryManager* attached = nullptr;
const void* rootStart = nullptr;

struct Range {
    const void* start = nullptr;
    const void* end = nullptr;
};

// The writable load segment of this library (.data, .bss and the relocated tables before
// them), found as the one holding `attached`.
Range staticData() {
    struct Search {
        std::uintptr_t marker;
        Range found;
    } search{reinterpret_cast<std::uintptr_t>(&attached), {}};

    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto& search = *static_cast<Search*>(data);
            for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& segment = info->dlpi_phdr[i];
                if (segment.p_type != PT_LOAD || !(segment.p_flags & PF_W)) continue;
                const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
                const std::uintptr_t end = start + segment.p_memsz;
                if (search.marker >= start && search.marker < end) {
                    search.found = {reinterpret_cast<const void*>(start), reinterpret_cast<const void*>(end)};
                    return 1;
                }
            }
            return 0;
        },
        &search);
    if (!search.found.start) throw Error("static data not found");
    return search.found;
}

const MemoryManager& manager() {
    if (!attached) throw Error("no gc attached");
    return *attached;
}

void* allocate(std::size_t size) {
    const MemoryManager& gc = manager();
    void* block = gc.allocate(gc.context, size);
    if (!block) throw std::bad_alloc();
    return block;
}

// Process attach and detach. Neither has work: the library needs nothing before
// ClassLib_Initialize. Some C runtimes close every standard stream when a library that
// carries its own copy of them is unloaded, and a library must switch that off so the
// host's streams survive; glibc's streams belong to the process, and unloading this library
// runs only its own destructors, so there is nothing to switch off. Threads starting and
// ending need no notice either: the library keeps no per-thread state.
__attribute__((constructor)) void processAttach() {}
__attribute__((destructor)) void processDetach() {}

}  // namespace

void ClassLib_Initialize(const MemoryManager* handle) {
    if (!handle || handle->version != memoryManagerVersion) throw Error("incompatible gc versions");
    if (attached) throw Error("gc already attached");
    const Range data = staticData();
    handle->addRootRange(handle->context, data.start, data.end);
    attached = handle;
    rootStart = data.start;
}

void ClassLib_Terminate() {
    if (!attached) return;
    const MemoryManager* handle = std::exchange(attached, nullptr);
    handle->removeRootRange(handle->context, std::exchange(rootStart, nullptr));
}

MyClass& getMyClass() {
    return *new (allocate(sizeof(MyClass))) MyClass;
}

String MyClass::concat(String a, String b) {
    // Lengths come from the host; a sum that wraps would allocate too little.
    if (b.length >= SIZE_MAX - a.length) throw std::bad_alloc();
    const std::size_t length = a.length + 1 + b.length;
    char* chars = static_cast<char*>(allocate(length));
    // An empty string may come without storage, and memcpy from null is undefined even for 0 bytes.
    if (a.length) std::memcpy(chars, a.chars, a.length);
    chars[a.length] = ' ';
    if (b.length) std::memcpy(chars + a.length + 1, b.chars, b.length);
    return {length, chars};
}

void MyClass::free(String s) {
    if (!s.chars) return;
    const MemoryManager& gc = manager();
    gc.release(gc.context, const_cast<char*>(s.chars));
}

}  // namespace ferrocat
