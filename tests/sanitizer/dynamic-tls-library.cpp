// SPDX-License-Identifier: GPL-3.0-or-later
// A library with one thread-local variable. Loaded with dlopen, its thread-local block is
// allocated on the heap when the variable is first used, and found through __tls_get_addr.
namespace {
thread_local void* held = nullptr;
}

// Keeps `pointer` in the thread-local variable, and says where the thread-local block is.
extern "C" __attribute__((visibility("default"))) void* holdInThreadLocal(void* pointer)
{
    held = pointer;
    return &held;
}
