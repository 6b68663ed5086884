// The class library's public interface.
//
// A host loads libClassLib.so with dlopen (it never links it), looks the three entry points
// up with dlsym by the decorated names below, and hands the library its memory manager.
// From then on every block the library allocates (MyClass objects, concat results) comes
// from that manager and belongs to it.
//
// Calling order: ClassLib_Initialize once before anything else, then getMyClass and the
// MyClass operations any number of times from any of the host's threads, then
// ClassLib_Terminate once. Neither of those two may run while any other call does.
#pragma once

#include <cstddef>
#include <stdexcept>

#define FERROCAT_EXPORT __attribute__((visibility("default")))

namespace ferrocat {

// The layout of MemoryManager this library understands.
inline constexpr int memoryManagerVersion = 1;

// The host's memory-manager handle: plain data with C-compatible function pointers, so a
// host in any language can fill it in. The host keeps it alive and unchanged from
// ClassLib_Initialize to ClassLib_Terminate. Every operation gets `context` back.
struct MemoryManager {
    int version;  // first in every version, so a library can tell layouts apart
    void* context;
    // `size` bytes aligned for any object (like malloc), or null when out of memory.
    void* (*allocate)(void* context, std::size_t size);
    void (*release)(void* context, void* block);
    // [start, end) may hold the only references to blocks of this manager: they stay alive.
    void (*addRootRange)(void* context, const void* start, const void* end);
    // Forgets the range registered with this start.
    void (*removeRootRange)(void* context, const void* start);
};

// 8-bit characters, not terminated. `chars` may be null when `length` is 0.
struct String {
    std::size_t length;
    const char* chars;
};

// Failures the library reports itself, with their fixed texts:
//   "incompatible gc versions"  ClassLib_Initialize got a null handle or one of another version
//   "gc already attached"       ClassLib_Initialize called again before ClassLib_Terminate
//   "no gc attached"            an allocation or release with no manager attached (before
//                               ClassLib_Initialize, after ClassLib_Terminate, or after a
//                               refused ClassLib_Initialize)
// A failed ClassLib_Initialize leaves the library unattached; nothing was registered.
// Out of memory (allocate answered null) is std::bad_alloc.
class Error : public std::runtime_error {
public:
    explicit Error(const char* message) : std::runtime_error(message) {}
};

class MyClass;
FERROCAT_EXPORT MyClass& getMyClass();

// No fields beyond the pointer to its virtual table. The operations sit in the table in
// this order, slot 0 `concat`, slot 1 `free`, so a host without C++ can call them through
// it (each takes the object as its first argument). Objects come only from getMyClass;
// their storage is the host manager's, which reclaims it (release on the object's address)
// when the host no longer needs the object: there is nothing to destroy.
class MyClass {
public:
    MyClass(const MyClass&) = delete;
    MyClass& operator=(const MyClass&) = delete;

    // A new string, allocated through the host's manager: a, one space, b.
    virtual String concat(String a, String b);
    // Gives a string that concat returned back to the host's manager.
    virtual void free(String s);

protected:
    ~MyClass() = default;

private:
    MyClass() = default;
    friend MyClass& getMyClass();
};

// Checks the handle's version, registers the library's static data as a root range and
// keeps the handle as the library's memory manager.
FERROCAT_EXPORT void ClassLib_Initialize(const MemoryManager* manager);
// Unregisters the static data and forgets the handle. Does nothing when not attached.
FERROCAT_EXPORT void ClassLib_Terminate();

// The entry points' decorated names, for dlsym.
inline constexpr const char initializeSymbol[] = "_ZN8ferrocat19ClassLib_InitializeEPKNS_13MemoryManagerE";
inline constexpr const char terminateSymbol[] = "_ZN8ferrocat18ClassLib_TerminateEv";
inline constexpr const char getMyClassSymbol[] = "_ZN8ferrocat10getMyClassEv";

using InitializeFunction = decltype(&ClassLib_Initialize);
using TerminateFunction = decltype(&ClassLib_Terminate);
using GetMyClassFunction = decltype(&getMyClass);

}  // namespace ferrocat
