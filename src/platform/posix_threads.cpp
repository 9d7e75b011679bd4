// Threads, a lock and its condition, and the processor count, with POSIX threads.
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <new>

#include "cpu_quota.h"
#include "platform.h"
#include "posix_calls.h"

struct os_thread_data {
    pthread_t id;
    void (*fn)(void*);
    void* arg;
};

struct os_sync_data {
    pthread_mutex_t lock;
    pthread_cond_t wake;
};

namespace {

// Reads a small text file whole into buf, NUL-terminated; false when it cannot be read.
bool read_small_file(const char* path, char* buf, std::size_t size) {
    int fd = sys_calls.openat(AT_FDCWD, path, O_RDONLY | O_CLOEXEC | O_NOCTTY, 0);
    if (fd < 0) return false;
    std::size_t got = 0;
    bool ok = true;
    while (got + 1 < size) {
        ssize_t r = retry_interrupted([&] { return sys_calls.read(fd, buf + got, size - 1 - got); });
        if (r < 0) ok = false;
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
    }
    buf[got] = '\0';
    return sys_calls.close(fd) == 0 && ok;
}

}  // namespace

// The processors of the affinity mask, or fewer where a CPU quota (a container's, say) lets
// the process keep fewer busy: more threads would only wait for each other.
int processor_count() {
    int n = 0;
    cpu_set_t set;
    // Made directly, as sysconf below: they only set how many threads share the work.
    if (sched_getaffinity(0, sizeof set, &set) == 0) n = CPU_COUNT(&set);
    if (n <= 0) {
        long online = sysconf(_SC_NPROCESSORS_ONLN);
        n = online > 0 ? static_cast<int>(online) : 1;
    }
    char groups[4096];
    if (n > 1 && read_small_file("/proc/self/cgroup", groups, sizeof groups)) {
        int quota = processors_in_quota(groups, read_small_file);
        if (quota > 0 && quota < n) n = quota;
    }
    return n;
}

namespace {

void* run_thread(void* data) {
    os_thread_data* t = static_cast<os_thread_data*>(data);
    t->fn(t->arg);
    return nullptr;
}

}  // namespace

os_thread start_thread(void (*fn)(void*), void* arg) {
    os_thread_data* t = new (std::nothrow) os_thread_data{pthread_t(), fn, arg};
    if (t == nullptr) return nullptr;
    // The new thread starts with every signal held, so that a signal that ends the run always
    // reaches the first thread, which alone holds them while it changes what their handler undoes.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    int started = sys_calls.create_thread(&t->id, nullptr, run_thread, t);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (started != 0) {
        delete t;
        return nullptr;
    }
    return t;
}

void join_thread(os_thread t) {
    pthread_join(t->id, nullptr);
    delete t;
}

os_sync create_sync() {
    os_sync_data* s = new (std::nothrow) os_sync_data;
    if (s == nullptr) return nullptr;
    if (pthread_mutex_init(&s->lock, nullptr) != 0) {
        delete s;
        return nullptr;
    }
    if (pthread_cond_init(&s->wake, nullptr) != 0) {
        pthread_mutex_destroy(&s->lock);
        delete s;
        return nullptr;
    }
    return s;
}

void destroy_sync(os_sync s) {
    pthread_cond_destroy(&s->wake);
    pthread_mutex_destroy(&s->lock);
    delete s;
}

// The lock's calls are made directly: on a lock made by create_sync they cannot fail.
void sync_lock(os_sync s) { pthread_mutex_lock(&s->lock); }
void sync_unlock(os_sync s) { pthread_mutex_unlock(&s->lock); }
void sync_wait(os_sync s) { pthread_cond_wait(&s->wake, &s->lock); }
void sync_wake_all(os_sync s) { pthread_cond_broadcast(&s->wake); }
