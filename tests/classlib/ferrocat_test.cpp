// The class library used the way a host uses it: loaded with dlopen, the entry points found
// by their decorated names, every allocation served by a host heap that counts.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <latch>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ferrocat.h"
#include "support.h"

using ferrocat::MyClass;
using ferrocat::String;
using testing_support::errorOf;

namespace {

// A half-open range: start belongs to it, end is one past the last byte. contains() and the image
// check in StaticDataIsARootWhileAttached both rely on this.
struct Root {
    const void* start;
    const void* end;
};

// A host's memory manager: malloc underneath, remembering every live block and root range.
// Thread-safe, as a manager shared by host threads has to be.
class CountingHeap {
public:
    // The handle carries this object's address as its context, which is how the four static
    // callbacks find their heap again. Passing another version gives a working heap behind a
    // handle that the library must refuse.
    explicit CountingHeap(int version = ferrocat::memoryManagerVersion)
        : handle_{version, this, &allocateBlock, &releaseBlock, &addRoot, &removeRoot} {}
    // A copied handle_ would still name the original heap as its context, and two maps would free
    // the same blocks.
    CountingHeap(const CountingHeap&) = delete;
    CountingHeap& operator=(const CountingHeap&) = delete;
    // Frees what a test left live. The library has to be detached by then, since its handle points
    // into this object.
    ~CountingHeap() {
        for (const auto& [block, size] : live_) std::free(block);
    }

    const ferrocat::MemoryManager* handle() const { return &handle_; }

    // The host reclaiming an object it no longer needs.
    void release(void* block) { releaseBlock(this, block); }
    // There is no way back: from here on each allocation request yields null but is still counted.
    void failAllocations() {
        std::lock_guard lock(mutex_);
        failing_ = true;
    }

    // Counts every call for memory, failed ones included, while allocations() counts those that
    // were served. After failAllocations() the two drift apart, so a test can tell "asked and was
    // refused" from "did not ask".
    std::size_t requests() const { return locked(requests_); }
    std::size_t allocations() const { return locked(allocations_); }
    std::size_t releases() const { return locked(releases_); }
    std::size_t liveBlocks() const { return locked(live_).size(); }
    // The size the block was allocated with, 0 when it is not a live block of this heap.
    std::size_t sizeOf(const void* block) const {
        std::lock_guard lock(mutex_);
        const auto found = live_.find(const_cast<void*>(block));
        return found == live_.end() ? 0 : found->second;
    }
    // Returns a copy, so a test can keep the ranges and compare them after terminate() has emptied
    // the heap's own list.
    std::vector<Root> roots() const { return locked(roots_); }
    std::vector<const void*> removedRoots() const { return locked(removedRoots_); }
    // Each getter locks for itself, so the answer is a single snapshot only while no other thread
    // uses the heap. allocations() needs no check, because it cannot grow without requests().
    bool untouched() const { return requests() == 0 && releases() == 0 && roots().empty() && removedRoots().empty(); }

private:
    template <typename T>
    T locked(const T& value) const {
        // The lock is held until the return value has been copied out, so callers work on a
        // private copy and hold no reference into guarded state.
        std::lock_guard lock(mutex_);
        return value;
    }

    static CountingHeap& of(void* context) { return *static_cast<CountingHeap*>(context); }

    static void* allocateBlock(void* context, std::size_t size) {
        CountingHeap& heap = of(context);
        std::lock_guard lock(heap.mutex_);
        ++heap.requests_;
        // Leaves before the map and allocations_ change, so a refused request leaves no live block
        // behind.
        if (heap.failing_) return nullptr;
        void* block = std::malloc(size);
        heap.live_[block] = size;
        ++heap.allocations_;
        return block;
    }
    static void releaseBlock(void* context, void* block) {
        CountingHeap& heap = of(context);
        std::lock_guard lock(heap.mutex_);
        // The erase that follows finds nothing for a foreign pointer, a block released twice or
        // null. The abort then ends the whole test program rather than one test.
        ++heap.releases_;
        // A block this heap does not own must never come back to it.
        if (heap.live_.erase(block) != 1) std::abort();
        std::free(block);
    }
    static void addRoot(void* context, const void* start, const void* end) {
        CountingHeap& heap = of(context);
        std::lock_guard lock(heap.mutex_);
        heap.roots_.push_back({start, end});
    }
    static void removeRoot(void* context, const void* start) {
        CountingHeap& heap = of(context);
        std::lock_guard lock(heap.mutex_);
        // Records the call even when no root starts here, so a removal too many shows up in
        // removedRoots().
        heap.removedRoots_.push_back(start);
        std::erase_if(heap.roots_, [start](const Root& r) { return r.start == start; });
    }

    // The library is given the address of this member, so the heap must stay where it is for as
    // long as the library is attached.
    const ferrocat::MemoryManager handle_;
    mutable std::mutex mutex_;
    bool failing_ = false;
    std::size_t requests_ = 0, allocations_ = 0, releases_ = 0;
    std::map<void*, std::size_t> live_;
    std::vector<Root> roots_;
    std::vector<const void*> removedRoots_;
};

// A view that owns nothing: s must outlive it. A temporary, as in stringOf("left"), lives until
// the end of the full expression, which covers the call it is passed to.
String stringOf(const std::string& s) { return {s.size(), s.data()}; }
// Copies by length and does not stop at a zero byte, which the binary case of
// ConcatJoinsWithOneSpace depends on.
std::string textOf(String s) { return std::string(s.chars, s.length); }

// Reads the words of a range as a collector scanning roots does. The range holds the
// sanitizer's poisoned padding between globals, which a plain read would report.
__attribute__((no_sanitize("address"))) bool rangeHoldsWord(Root root, std::uintptr_t word) {
    // Rounds the start up to the next word boundary: with 8-byte words, 0x1003 becomes (0x1003 +
    // 7) & ~7 = 0x1008, and 0x1008 stays as it is.
    auto at = (reinterpret_cast<std::uintptr_t>(root.start) + alignof(std::uintptr_t) - 1) & ~(alignof(std::uintptr_t) - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(root.end);
    // The bound keeps a partial word at the end from being read past the range. A pointer stored
    // at an unaligned address would not be found.
    for (; at + sizeof word <= end; at += sizeof word)
        if (*reinterpret_cast<const volatile std::uintptr_t*>(at) == word) return true;
    return false;
}

bool contains(Root root, const void* address) { return address >= root.start && address < root.end; }

// Loads the library for each test and resolves its entry points, leaving initialize to the test
// because several tests are about attaching itself. Teardown detaches and closes whatever the test
// did.
class ClassLibTest : public ::testing::Test {
protected:
    void SetUp() override {
        // RTLD_NOW binds every symbol here, so an unresolved one fails in SetUp and not in the
        // middle of a test. RTLD_LOCAL keeps the library's names out of global lookup, leaving
        // dlsym as the way in.
        library_ = dlopen(CLASSLIB_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library_, nullptr) << dlerror();
        initialize = resolve<ferrocat::InitializeFunction>(ferrocat::initializeSymbol);
        terminate = resolve<ferrocat::TerminateFunction>(ferrocat::terminateSymbol);
        getMyClass = resolve<ferrocat::GetMyClassFunction>(ferrocat::getMyClassSymbol);
        // resolve() only records a missing name and carries on, so all missing names are reported.
        // This assertion then keeps the test body from calling a null pointer.
        ASSERT_TRUE(initialize && terminate && getMyClass);
    }
    void TearDown() override {
        // Runs even when SetUp failed, hence the null checks. Detaching comes first because
        // terminate is code inside the library that dlclose may unmap.
        if (terminate) terminate();
        if (library_) dlclose(library_);
    }

    // dlsym knows no types, so F has to match the real signature of the entry point; nothing here
    // can check it.
    template <typename F>
    F resolve(const char* name) {
        void* address = dlsym(library_, name);
        EXPECT_NE(address, nullptr) << name << ": " << dlerror();
        return reinterpret_cast<F>(address);
    }

    // A member rather than a local of each test, so that it is still alive when TearDown calls
    // terminate, which hands its root back to this heap.
    CountingHeap heap;
    void* library_ = nullptr;
    ferrocat::InitializeFunction initialize = nullptr;
    ferrocat::TerminateFunction terminate = nullptr;
    ferrocat::GetMyClassFunction getMyClass = nullptr;
};

TEST_F(ClassLibTest, ExportsOnlyTheThreeEntryPointsOfFerrocat) {
    // The status is that of c++filt, the last command in the pipe. If nm fails, the listing is
    // empty and the comparison below fails instead.
    const auto listing = testing_support::runProgram(
        {"/bin/sh", "-c", std::string("nm -D --defined-only '") + CLASSLIB_PATH + "' | c++filt"});
    ASSERT_EQ(listing.status, 0) << listing.err;
    std::set<std::string> exports;
    std::istringstream lines(listing.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string address, kind, name;
        // The address is read and dropped, as it changes from build to build. std::ws skips the
        // blank before the name, and getline takes the rest of the line because decorated names
        // expand to text with spaces.
        fields >> address >> kind >> std::ws;
        std::getline(fields, name);
        exports.insert(kind + " " + name);
    }
    // Comparing whole sets makes an additional export fail as surely as a missing one. T marks a
    // global symbol in the code section.
    EXPECT_EQ(exports, (std::set<std::string>{
                           "T ferrocat::ClassLib_Initialize(ferrocat::MemoryManager const*)",
                           "T ferrocat::ClassLib_Terminate()",
                           "T ferrocat::getMyClass()",
                       }))
        << listing.out;
}

TEST_F(ClassLibTest, ConcatJoinsWithOneSpace) {
    struct Case {
        std::string a, b, joined;
    };
    const std::string longA(3000, 'x'), longB(70000, 'y');
    // The space is added even beside an empty string. The binary case, 3 + 1 + 2 = 6 bytes, has
    // zero bytes on both sides, so an implementation relying on terminators would cut it short.
    const Case cases[] = {
        {"", "", " "},
        {"a", "", "a "},
        {"", "b", " b"},
        {"hello", "world", "hello world"},
        {"two words", "and more", "two words and more"},
        {std::string("\0\xff\x80", 3), std::string("\x01\0", 2), std::string("\0\xff\x80 \x01\0", 6)},
        {longA, longB, longA + " " + longB},
    };
    ASSERT_NO_THROW(initialize(heap.handle()));
    MyClass& object = getMyClass();
    for (const Case& c : cases) {
        const String joined = object.concat(stringOf(c.a), stringOf(c.b));
        EXPECT_EQ(textOf(joined), c.joined) << c.a.size() << " + " << c.b.size();
        EXPECT_EQ(heap.sizeOf(joined.chars), c.joined.size()) << "allocated exactly the result";
        // After this call joined.chars serves merely as a key for the heap's map; its bytes must
        // not be read.
        object.free(joined);
        EXPECT_EQ(heap.sizeOf(joined.chars), 0u);
    }
    // Empty strings may come without storage at all.
    const String spaced = object.concat({0, nullptr}, {0, nullptr});
    EXPECT_EQ(textOf(spaced), " ");
    object.free(spaced);
    // A string without storage must not reach the host: releaseBlock would find no live block for
    // null and abort.
    object.free({0, nullptr});
    // The object goes back through the host's own heap, as the library exports no function for
    // destroying it.
    heap.release(&object);
    EXPECT_EQ(heap.liveBlocks(), 0u);
}

TEST_F(ClassLibTest, EveryBlockComesFromAndReturnsToTheHost) {
    ASSERT_NO_THROW(initialize(heap.handle()));
    MyClass& first = getMyClass();
    MyClass& second = getMyClass();
    EXPECT_NE(&first, &second);
    // An object is its table pointer and nothing more.
    EXPECT_EQ(heap.sizeOf(&first), sizeof(void*));
    EXPECT_EQ(heap.sizeOf(&second), sizeof(void*));

    const String one = first.concat(stringOf("left"), stringOf("right"));
    // Both arguments are the same string, so concat must leave its inputs as they were.
    const String two = second.concat(one, one);
    EXPECT_EQ(textOf(two), "left right left right");
    // Two objects and two joined strings.
    EXPECT_EQ(heap.allocations(), 4u);
    // Each string is freed through the object that did not make it: the memory belongs to the
    // attached manager, not to a MyClass.
    second.free(one);
    first.free(two);
    heap.release(&first);
    heap.release(&second);
    EXPECT_EQ(heap.releases(), heap.allocations());
    EXPECT_EQ(heap.liveBlocks(), 0u);
}

TEST_F(ClassLibTest, VirtualTableHoldsConcatThenFree) {
    // A host without C++ calls the operations through the object's table.
    using Concat = String (*)(MyClass*, String, String);
    using Free = void (*)(MyClass*, String);
    ASSERT_NO_THROW(initialize(heap.handle()));
    MyClass& object = getMyClass();
    // The first word of the object is the address of its table. Slot order is part of the binary
    // interface, so swapping the two virtual functions would break such hosts.
    void* const* table = *reinterpret_cast<void* const* const*>(&object);
    const String joined = reinterpret_cast<Concat>(table[0])(&object, stringOf("slot"), stringOf("0"));
    EXPECT_EQ(textOf(joined), "slot 0");
    reinterpret_cast<Free>(table[1])(&object, joined);
    EXPECT_EQ(heap.sizeOf(joined.chars), 0u);
    heap.release(&object);
    EXPECT_EQ(heap.liveBlocks(), 0u);
}

TEST_F(ClassLibTest, StaticDataIsARootWhileAttached) {
    ASSERT_NO_THROW(initialize(heap.handle()));
    const std::vector<Root> roots = heap.roots();
    ASSERT_EQ(roots.size(), 1u);
    const Root root = roots[0];
    ASSERT_LT(root.start, root.end);

    // The range is the library's own: both ends lie in its image.
    for (const void* address : {root.start, static_cast<const void*>(static_cast<const char*>(root.end) - 1)}) {
        // dladdr names the image an address lies in. Comparing files instead of path strings lets
        // a relative path or a link still match.
        Dl_info info{};
        ASSERT_NE(dladdr(address, &info), 0);
        EXPECT_TRUE(std::filesystem::equivalent(info.dli_fname, CLASSLIB_PATH)) << info.dli_fname;
    }
    // It holds the library's static data: MyClass's virtual table, and the library's own
    // reference to the handle, which a collector scanning the range finds.
    MyClass& object = getMyClass();
    EXPECT_TRUE(contains(root, *reinterpret_cast<void* const*>(&object)));
    EXPECT_TRUE(rangeHoldsWord(root, reinterpret_cast<std::uintptr_t>(heap.handle())));
    heap.release(&object);

    // The library stays loaded until TearDown, so the range can still be read below to see that
    // the handle's address is gone from it.
    terminate();
    EXPECT_TRUE(heap.roots().empty());
    EXPECT_EQ(heap.removedRoots(), std::vector<const void*>{root.start});
    EXPECT_FALSE(rangeHoldsWord(root, reinterpret_cast<std::uintptr_t>(heap.handle())));
}

TEST_F(ClassLibTest, RefusesHandlesOfOtherVersionsAndStaysUnattached) {
    for (const int version : {0, 2, -1}) {
        CountingHeap other(version);
        EXPECT_EQ(errorOf<ferrocat::Error>([&] { initialize(other.handle()); }), "incompatible gc versions") << version;
        EXPECT_EQ(errorOf<ferrocat::Error>([&] { getMyClass(); }), "no gc attached") << version;
        // Detaching after a refused attach must not call removeRoot, which untouched() would
        // notice.
        terminate();
        EXPECT_TRUE(other.untouched()) << version;
    }
    EXPECT_EQ(errorOf<ferrocat::Error>([&] { initialize(nullptr); }), "incompatible gc versions");
    // The error is a std::runtime_error to hosts that know no better.
    CountingHeap two(2);
    EXPECT_THROW(initialize(two.handle()), std::runtime_error);

    // Nothing was left half attached: a right handle still attaches.
    ASSERT_NO_THROW(initialize(heap.handle()));
    EXPECT_EQ(heap.roots().size(), 1u);
    heap.release(&getMyClass());
    EXPECT_EQ(heap.allocations(), 1u);
}

TEST_F(ClassLibTest, UsesNoHandleOnceTerminated) {
    CountingHeap first;
    ASSERT_NO_THROW(initialize(first.handle()));
    MyClass& object = getMyClass();
    const String kept = object.concat(stringOf("kept"), stringOf("string"));
    terminate();

    EXPECT_EQ(errorOf<ferrocat::Error>([&] { getMyClass(); }), "no gc attached");
    EXPECT_EQ(errorOf<ferrocat::Error>([&] { object.concat(stringOf("a"), stringOf("b")); }), "no gc attached");
    EXPECT_EQ(errorOf<ferrocat::Error>([&] { object.free(kept); }), "no gc attached");
    // The object and the kept string. The refused calls in between asked for nothing.
    EXPECT_EQ(first.requests(), 2u);
    EXPECT_EQ(first.releases(), 0u);
    terminate();  // once more: nothing to detach
    EXPECT_EQ(first.removedRoots().size(), 1u);

    // Attached again, to another manager, the library allocates from that one only.
    ASSERT_NO_THROW(initialize(heap.handle()));
    const String fresh = object.concat(stringOf("a"), stringOf("b"));
    EXPECT_EQ(heap.sizeOf(fresh.chars), 3u);
    object.free(fresh);
    EXPECT_EQ(first.requests(), 2u);
    // These blocks came from the first heap, so they go back to it directly. Through object.free
    // they would reach the heap attached now, which would abort on them.
    first.release(const_cast<char*>(kept.chars));
    first.release(&object);
}

TEST_F(ClassLibTest, SecondInitializeIsRefused) {
    ASSERT_NO_THROW(initialize(heap.handle()));
    const std::vector<Root> roots = heap.roots();
    CountingHeap second;
    EXPECT_EQ(errorOf<ferrocat::Error>([&] { initialize(second.handle()); }), "gc already attached");
    // The very handle already in use is refused too, and the root count below shows that it was
    // not registered twice.
    EXPECT_EQ(errorOf<ferrocat::Error>([&] { initialize(heap.handle()); }), "gc already attached");
    EXPECT_TRUE(second.untouched());
    EXPECT_EQ(heap.roots().size(), roots.size());
    heap.release(&getMyClass());
    EXPECT_EQ(heap.allocations(), 1u);
}

TEST_F(ClassLibTest, OutOfMemoryIsBadAlloc) {
    ASSERT_NO_THROW(initialize(heap.handle()));
    MyClass& object = getMyClass();
    // Lengths whose sum wraps are refused before anything is allocated.
    const char one = 'x';
    // With the space counted in, SIZE_MAX + 0 + 1 wraps to 0. The next case has lengths that add
    // up to exactly SIZE_MAX, so it is the space alone that wraps. Behind each length there is one
    // real byte at most, so nothing may be copied before the refusal.
    EXPECT_THROW(object.concat({SIZE_MAX, &one}, {0, nullptr}), std::bad_alloc);
    EXPECT_THROW(object.concat({SIZE_MAX / 2 + 1, &one}, {SIZE_MAX / 2, &one}), std::bad_alloc);
    EXPECT_EQ(heap.requests(), 1u);

    heap.failAllocations();
    EXPECT_THROW(getMyClass(), std::bad_alloc);
    EXPECT_THROW(object.concat(stringOf("a"), stringOf("b")), std::bad_alloc);
    // One request for the object and one for each of the two calls that were refused.
    EXPECT_EQ(heap.requests(), 3u);
    heap.release(&object);
    EXPECT_EQ(heap.liveBlocks(), 0u);
}

TEST_F(ClassLibTest, HostThreadsDoNotDisturbIt) {
    auto work = [this](const std::string& who) {
        for (int i = 0; i < 200; ++i) {
            MyClass& object = getMyClass();
            const std::string number = std::to_string(i);
            const String joined = object.concat(stringOf(who), stringOf(number));
            EXPECT_EQ(textOf(joined), who + " " + number);
            object.free(joined);
            heap.release(&object);
        }
    };
    // One thread starts right after loading, before the library is attached; another
    // once it is. Both work alongside the thread that attached it.
    std::latch attached(1);
    // An exception leaving a thread's function ends the program, so each thread wraps its work in
    // EXPECT_NO_THROW.
    std::thread early([&] {
        attached.wait();
        EXPECT_NO_THROW(work("early"));
    });
    // EXPECT and not ASSERT: returning here would destroy a joinable thread, which ends the
    // program. The latch must open as well, or the early thread would wait for ever.
    EXPECT_NO_THROW(initialize(heap.handle()));
    attached.count_down();
    std::thread late([&] { EXPECT_NO_THROW(work("late")); });
    EXPECT_NO_THROW(work("main"));
    early.join();
    late.join();

    // Three threads, 200 rounds each, an object and a string per round: 1200 blocks.
    EXPECT_EQ(heap.allocations(), 3u * 200 * 2);
    EXPECT_EQ(heap.releases(), heap.allocations());
    EXPECT_EQ(heap.liveBlocks(), 0u);
    EXPECT_EQ(heap.roots().size(), 1u);
}

}  // namespace
