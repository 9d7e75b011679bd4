// Threads, a lock and its condition, and the processor count, with Win32 threads.
#include <windows.h>

#include <new>

#include "platform.h"
#include "win32_calls.h"

// One block per thread: start_thread allocates it, run_thread reads fn and arg from it, and
// join_thread frees it.
struct os_thread_data {
    HANDLE handle;
    void (*fn)(void*);
    void* arg;
};

struct os_sync_data {
    SRWLOCK lock;
    CONDITION_VARIABLE wake;
};

int processor_count() {
    DWORD n = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    return n > 0 ? static_cast<int>(n) : 1;
}

namespace {

DWORD WINAPI run_thread(LPVOID data) {
    os_thread_data* t = static_cast<os_thread_data*>(data);
    t->fn(t->arg);
    return 0;
}

}  // namespace

os_thread start_thread(void (*fn)(void*), void* arg) {
    os_thread_data* t = new (std::nothrow) os_thread_data{nullptr, fn, arg};
    if (t == nullptr) return nullptr;
    // The new thread may run before handle is stored here, so run_thread must not read that field.
    t->handle = sys_calls.create_thread(nullptr, 0, run_thread, t, 0, nullptr);
    if (t->handle == nullptr) {
        delete t;
        return nullptr;
    }
    return t;
}

// The wait comes first because run_thread reads the block; t dangles afterwards, so join each
// thread exactly once.
void join_thread(os_thread t) {
    WaitForSingleObject(t->handle, INFINITE);
    CloseHandle(t->handle);
    delete t;
}

os_sync create_sync() {
    os_sync_data* s = new (std::nothrow) os_sync_data;
    if (s == nullptr) return nullptr;
    InitializeSRWLock(&s->lock);
    InitializeConditionVariable(&s->wake);
    return s;
}

void destroy_sync(os_sync s) { delete s; }
void sync_lock(os_sync s) { AcquireSRWLockExclusive(&s->lock); }
void sync_unlock(os_sync s) { ReleaseSRWLockExclusive(&s->lock); }
// The caller must hold the lock: it is released during the sleep and held again on return. Wakes
// can be spurious, so recheck the condition in a loop.
void sync_wait(os_sync s) { SleepConditionVariableSRW(&s->wake, &s->lock, INFINITE, 0); }
void sync_wake_all(os_sync s) { WakeAllConditionVariable(&s->wake); }
