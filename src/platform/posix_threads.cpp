// Threads, a lock and its condition, and the processor count, with POSIX threads.
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <new>

#include "platform.h"

struct os_thread_data {
    pthread_t id;
    void (*fn)(void*);
    void* arg;
};

struct os_sync_data {
    pthread_mutex_t lock;
    pthread_cond_t wake;
};

int processor_count() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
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
    int started = pthread_create(&t->id, nullptr, run_thread, t);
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

void sync_lock(os_sync s) { pthread_mutex_lock(&s->lock); }
void sync_unlock(os_sync s) { pthread_mutex_unlock(&s->lock); }
void sync_wait(os_sync s) { pthread_cond_wait(&s->wake, &s->lock); }
void sync_wake_all(os_sync s) { pthread_cond_broadcast(&s->wake); }
