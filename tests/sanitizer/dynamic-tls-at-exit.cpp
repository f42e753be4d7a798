// SPDX-License-Identifier: GPL-3.0-or-later
// Places a loaded library's thread-local block after COUNT heap blocks of its size, keeps a
// fresh heap block only in that thread-local variable, prints where in its page the
// thread-local block starts, and exits, for the sanitizer's check at exit to look at.
//
//   dynamic-tls-at-exit LIBRARY COUNT
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

namespace {
// Reachable to the end (a plain array: nothing frees it before the check), so that only a
// mistake of the check could call them leaked.
constexpr long MaxCount = 4096;
void* placedBefore[MaxCount];
} // namespace

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: dynamic-tls-at-exit LIBRARY COUNT\n");
        return 2;
    }
    const long count = std::strtol(argv[2], nullptr, 10);
    if (count < 0 || count > MaxCount) {
        std::fprintf(stderr, "dynamic-tls-at-exit: COUNT is 0 to %ld\n", MaxCount);
        return 2;
    }
    for (long i = 0; i < count; ++i)
        placedBefore[i] = std::malloc(sizeof(void*));

    void* library = dlopen(argv[1], RTLD_NOW);
    if (!library) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    auto* hold = reinterpret_cast<void* (*)(void*)>(dlsym(library, "holdInThreadLocal"));
    if (!hold) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    const void* block = hold(std::malloc(64));
    std::printf("%ju\n", static_cast<std::uintmax_t>(reinterpret_cast<std::uintptr_t>(block) % 4096));
    return 0;
}
