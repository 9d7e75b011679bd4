// Reads of a large source that go wrong under the real program, natively and under Wine: a read
// error at chosen places of the pieces, and the file cut short or grown while it is scanned.
#ifndef ZANPIKU_READ_FAULT_CASES_H
#define ZANPIKU_READ_FAULT_CASES_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "process_runner.h"

struct read_fault_case {
    const char* what;
    long long fail_at;    // a read holding this offset fails (-1: none)
    long long change_at;  // the first read at or past this offset first changes the file (-1: none)
    long long cut_to;     // ... cutting it to this size (-1: not cut)
    const char* append;   // ... or appending these bytes (nullptr: nothing)
    bool change_after;    // the change comes once that read has returned, not before it
    int delay_ms;         // every read of the file first waits this long (a slow disk; 0: none)
    int most = 0;         // every read of the file returns at most this many bytes (0: as asked)
};

// A source of 12 MiB and 8 bytes: lines of addresses, then one address from before the last
// 1 MiB mark to the end, so that the last piece (8 bytes) has no boundary of its own.
const std::string& read_fault_source();
// The same text as a UTF-16 file, little-endian, a Japanese character in place of each byte
// from 0x80 up: 24 MiB and 18 bytes.
const std::string& read_fault_utf16_source();
// The first in a zip archive, stored, and a small member after it.
const std::string& read_fault_zip_source();
// All three, the bytes first; and ", bytes", ", UTF-16" or ", zip" for one of them.
std::vector<const std::string*> read_fault_sources();
const char* read_fault_source_kind(const std::string* source);
const std::vector<read_fault_case>& read_fault_cases();

// Writes source as big.txt in dir and returns the environment that makes its reads go wrong as
// the case says, through the preloaded library shim.
std::vector<std::string> read_fault_setup(const read_fault_case& c, const std::string& dir, const std::string& shim,
                                          const std::string& source);

// Checks a run on big.txt in dir against the case: the transcript (shown as the console shows
// it: the program's path for the source, and the bytes a UTF-8 transcript becomes), the exit
// status, and the folder: no list after a read error; after a cut, the list of a prefix of the
// source from the new end to the old; after growing, the grown file's list, or the old file's
// where the read that found the old end may have come before the change; nothing else. The zip
// fails where it is cut, and gives its whole list where it grows.
void expect_read_fault_outcome(const read_fault_case& c, const std::string& source, const std::string& dir,
                               const std::string& shown_path, std::string (*console)(const std::string& utf8),
                               const run_result& r);

#endif
