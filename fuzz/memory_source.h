// The fuzzers' input as a byte_source: read in order, at most step bytes a read, so that a
// target can cut the same input into reads of every size; and a list written into a string.
#ifndef ZANPIKU_FUZZ_MEMORY_SOURCE_H
#define ZANPIKU_FUZZ_MEMORY_SOURCE_H

#include <cstddef>
#include <cstdint>
#include <string>

struct memory {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at;
    std::size_t step;  // each read gives at most this many bytes
};

inline long long read_memory(void* context, unsigned char* buf, std::size_t n) {
    memory& m = *static_cast<memory*>(context);
    std::size_t k = m.size - m.at;
    if (k > n) k = n;
    if (k > m.step) k = m.step;
    for (std::size_t i = 0; i < k; ++i) buf[i] = m.data[m.at + i];
    m.at += k;
    return static_cast<long long>(k);
}

// A list_output's flush that appends to the std::string its context points to.
inline bool append_to_string(void* context, const unsigned char* bytes, std::size_t n) {
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(bytes), n);
    return true;
}

#endif
