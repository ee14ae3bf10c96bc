// What a frame does besides its CPU time, counted in the benchmark process
// only: heap allocations (every operator new, on every thread), and the
// OpenGL draw calls and clears that the program's code makes (the GL entry
// points are taken over here and handed on to the system's library).
#include "bench/frame/FrameCounters.h"

#include <GL/gl.h>
#include <dlfcn.h>

#include <cstdlib>
#include <new>

namespace framecounters {

std::atomic<std::uint64_t> allocations{0};
std::atomic<std::uint64_t> drawCalls{0};
std::atomic<std::uint64_t> clears{0};

}  // namespace framecounters

namespace {

void* Allocate(std::size_t size) {
    framecounters::allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

void* AllocateAligned(std::size_t size, std::align_val_t align) {
    framecounters::allocations.fetch_add(1, std::memory_order_relaxed);
    const std::size_t a = static_cast<std::size_t>(align);
    if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a)) return p;
    throw std::bad_alloc();
}

template <class F>
F Next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    framecounters::allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    framecounters::allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void* operator new(std::size_t size, std::align_val_t align) { return AllocateAligned(size, align); }
void* operator new[](std::size_t size, std::align_val_t align) { return AllocateAligned(size, align); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

extern "C" {

void glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
    static const auto next = Next<void (*)(GLenum, GLsizei, GLenum, const void*)>("glDrawElements");
    framecounters::drawCalls.fetch_add(1, std::memory_order_relaxed);
    next(mode, count, type, indices);
}

void glDrawArrays(GLenum mode, GLint first, GLsizei count) {
    static const auto next = Next<void (*)(GLenum, GLint, GLsizei)>("glDrawArrays");
    framecounters::drawCalls.fetch_add(1, std::memory_order_relaxed);
    next(mode, first, count);
}

// Immediate mode: each glBegin ... glEnd is one draw.
void glEnd() {
    static const auto next = Next<void (*)()>("glEnd");
    framecounters::drawCalls.fetch_add(1, std::memory_order_relaxed);
    next();
}

void glClear(GLbitfield mask) {
    static const auto next = Next<void (*)(GLbitfield)>("glClear");
    framecounters::clears.fetch_add(1, std::memory_order_relaxed);
    next(mask);
}

}  // extern "C"
