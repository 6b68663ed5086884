// classhost [library]: a host of the class library. Loads it with dlopen (by default the
// libClassLib.so beside this program's bin/ directory, in ../lib), finds its entry points by
// their decorated names, attaches a memory manager that counts what it hands out, and
// prints a few concat results and the counts. Exit status 0 when every block came back.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "ferrocat.h"

namespace {

// The tally of one memory manager, reached through its context pointer, so two managers in one run
// keep separate counts.
struct Counts {
    unsigned long allocations = 0, releases = 0, roots = 0, rootsRemoved = 0;
};

void* allocateBlock(void* context, std::size_t size) {
    void* block = std::malloc(size);
    // A failed malloc is not counted, since no release will follow it.
    if (block) ++static_cast<Counts*>(context)->allocations;
    return block;
}
void releaseBlock(void* context, void* block) {
    ++static_cast<Counts*>(context)->releases;
    std::free(block);
}
void addRoot(void* context, const void*, const void*) { ++static_cast<Counts*>(context)->roots; }
void removeRoot(void* context, const void*) { ++static_cast<Counts*>(context)->rootsRemoved; }

template <typename F>
F resolve(void* library, const char* name) {
    // dlsym returns an untyped address, so F must match the exported function exactly; nothing
    // here checks it.
    void* address = dlsym(library, name);
    if (!address) throw std::runtime_error(std::string("missing ") + name);
    return reinterpret_cast<F>(address);
}

ferrocat::String stringOf(const char* text) { return {std::char_traits<char>::length(text), text}; }

int run(const std::string& path) {
    // RTLD_NOW makes an unresolved function fail here rather than at its first call; RTLD_LOCAL
    // keeps the library's symbols out of the lookups of libraries loaded later.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) throw std::runtime_error(dlerror());
    const auto initialize = resolve<ferrocat::InitializeFunction>(library, ferrocat::initializeSymbol);
    const auto terminate = resolve<ferrocat::TerminateFunction>(library, ferrocat::terminateSymbol);
    const auto getMyClass = resolve<ferrocat::GetMyClassFunction>(library, ferrocat::getMyClassSymbol);

    Counts other;
    // A handle with a different version number gets its own counts, so anything the library
    // allocates or registers through it spoils the balance at the end.
    const ferrocat::MemoryManager version2{2, &other, &allocateBlock, &releaseBlock, &addRoot, &removeRoot};
    try {
        initialize(&version2);
    } catch (const ferrocat::Error& e) {
        std::printf("version 2 handle: %s\n", e.what());
    }

    Counts counts;
    const ferrocat::MemoryManager manager{ferrocat::memoryManagerVersion, &counts, &allocateBlock, &releaseBlock,
                                          &addRoot, &removeRoot};
    initialize(&manager);
    ferrocat::MyClass& object = getMyClass();
    const char* pairs[][2] = {{"", ""}, {"a", ""}, {"", "b"}, {"Hello,", "world"}, {"class", "library"}};
    for (const auto& pair : pairs) {
        const ferrocat::String joined = object.concat(stringOf(pair[0]), stringOf(pair[1]));
        // The precision limits printing to the given length, so chars need not end in a zero byte.
        std::printf("concat(\"%s\", \"%s\") = \"%.*s\" (length %zu)\n", pair[0], pair[1],
                    static_cast<int>(joined.length), joined.chars, joined.length);
        object.free(joined);
    }
    // This counts and frees the block without running a destructor, so the object's address must
    // be one that allocateBlock returned. It has to happen before the counts are compared.
    releaseBlock(&counts, &object);
    // The manager and its counts are locals that outlive this call, so root ranges removed during
    // shutdown still reach the totals below.
    terminate();
    dlclose(library);

    std::printf("allocations %lu, releases %lu, root ranges added %lu, removed %lu\n", counts.allocations,
                counts.releases, counts.roots, counts.rootsRemoved);
    // Every block and root range must be matched by its release, and the version 2 manager must
    // have handed out nothing.
    const bool balanced = counts.allocations == counts.releases && counts.roots == counts.rootsRemoved &&
                          other.allocations == 0 && other.roots == 0;
    std::printf("%s\n", balanced ? "balanced" : "NOT balanced");
    return balanced ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        // The link names the running executable, so the default library is found from any working
        // directory.
        const std::string path = argc > 1 ? argv[1]
                                          : (std::filesystem::read_symlink("/proc/self/exe").parent_path() /
                                             "../lib/libClassLib.so")
                                                .string();
        return run(path);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "classhost: %s\n", e.what());
        return 1;
    }
}
