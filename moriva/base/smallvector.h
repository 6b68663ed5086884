// A vector that holds its first few elements in itself: the corner lists of faces.
//
// A model of four million triangles has two million faces, each with a list of vertex
// indices and one of texture coordinates, nearly all of three or four entries. As
// std::vectors those are four million blocks from the heap: a third of the reading's time
// went into making them (on several threads at once, each growing its heap a page at a
// time), a tenth of a second into freeing them, and they weighed more than the faces. Here a
// list of up to N entries lives in the face; a longer one (an n-gon) takes a block of its own.
//
// The interface is the part of std::vector the converter uses, for trivially copyable
// elements only.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace moriva {

template <class T, size_t N>
class SmallVector {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    static_assert(N > 0 && N * sizeof(T) >= sizeof(T*));

public:
    using value_type = T;
    using size_type = size_t;
    using iterator = T*;
    using const_iterator = const T*;
    using reference = T&;
    using const_reference = const T&;

    SmallVector() = default;
    SmallVector(std::initializer_list<T> values) { assign(values.begin(), values.end()); }
    SmallVector(const std::vector<T>& values) { assign(values.data(), values.data() + values.size()); }
    SmallVector(const SmallVector& other) { assign(other.begin(), other.end()); }
    SmallVector(SmallVector&& other) noexcept { take(other); }
    ~SmallVector() { release(); }

    SmallVector& operator=(const SmallVector& other) {
        if (this != &other) assign(other.begin(), other.end());
        return *this;
    }
    SmallVector& operator=(SmallVector&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    SmallVector& operator=(std::initializer_list<T> values) {
        assign(values.begin(), values.end());
        return *this;
    }
    SmallVector& operator=(const std::vector<T>& values) {
        assign(values.data(), values.data() + values.size());
        return *this;
    }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    size_t capacity() const { return capacity_; }

    T* data() { return onHeap() ? heap_ : local(); }
    const T* data() const { return onHeap() ? heap_ : local(); }
    T* begin() { return data(); }
    T* end() { return data() + size_; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + size_; }

    T& operator[](size_t i) { return data()[i]; }
    const T& operator[](size_t i) const { return data()[i]; }
    T& at(size_t i) { return data()[checked(i)]; }
    const T& at(size_t i) const { return data()[checked(i)]; }
    T& front() { return data()[0]; }
    const T& front() const { return data()[0]; }
    T& back() { return data()[size_ - 1]; }
    const T& back() const { return data()[size_ - 1]; }

    void clear() { size_ = 0; }
    void reserve(size_t n) {
        if (n > capacity_) grow(n);
    }
    void push_back(const T& value) {
        if (size_ == capacity_) {
            const T copy = value;  // value may lie in the storage that grows
            grow(capacity_ * 2);
            new (data() + size_++) T(copy);
            return;
        }
        new (data() + size_++) T(value);
    }
    template <class... Args>
    T& emplace_back(Args&&... args) {
        push_back(T{std::forward<Args>(args)...});
        return back();
    }
    void pop_back() { --size_; }
    void resize(size_t n, const T& value = T()) {
        reserve(n);
        for (size_t i = size_; i < n; ++i) new (data() + i) T(value);
        size_ = static_cast<uint32_t>(n);
    }
    void assign(size_t n, const T& value) {
        clear();
        resize(n, value);
    }
    void assign(const T* first, const T* last) {
        const auto n = static_cast<size_t>(last - first);
        if (n > capacity_) {
            // first..last is not this vector's own storage, which holds fewer entries.
            clear();
            grow(n);
        }
        if (n > 0) std::memmove(static_cast<void*>(data()), first, n * sizeof(T));
        size_ = static_cast<uint32_t>(n);
    }

    friend bool operator==(const SmallVector& a, const SmallVector& b) { return equal(a, b.data(), b.size()); }
    friend bool operator==(const SmallVector& a, const std::vector<T>& b) { return equal(a, b.data(), b.size()); }

private:
    bool onHeap() const { return capacity_ > N; }
    T* local() { return std::launder(reinterpret_cast<T*>(bytes_)); }
    const T* local() const { return std::launder(reinterpret_cast<const T*>(bytes_)); }
    size_t checked(size_t i) const {
        if (i >= size_) throw std::out_of_range("SmallVector::at");
        return i;
    }
    static bool equal(const SmallVector& a, const T* b, size_t n) {
        return a.size() == n && std::equal(a.begin(), a.end(), b);
    }
    void grow(size_t n) {
        n = std::max<size_t>(n, N + 1);
        if (n > UINT32_MAX) throw std::length_error("SmallVector");
        void* block = std::malloc(n * sizeof(T));
        if (!block) throw std::bad_alloc();
        // size_ never exceeds n here; the bound says so to the compiler as well.
        if (size_ > 0) std::memcpy(block, data(), std::min<size_t>(size_, n) * sizeof(T));
        release();
        heap_ = static_cast<T*>(block);
        capacity_ = static_cast<uint32_t>(n);
    }
    void release() {
        if (onHeap()) std::free(heap_);
        capacity_ = N;
    }
    void take(SmallVector& other) {
        size_ = other.size_;
        capacity_ = other.capacity_;
        if (other.onHeap())
            heap_ = other.heap_;
        else if (size_ > 0)
            std::memcpy(static_cast<void*>(bytes_), other.bytes_, std::min<size_t>(size_, N) * sizeof(T));
        other.size_ = 0;
        other.capacity_ = N;
    }

    union {
        alignas(T) std::byte bytes_[N * sizeof(T)];
        T* heap_ = nullptr;
    };
    uint32_t size_ = 0;
    uint32_t capacity_ = N;
};

}  // namespace moriva
