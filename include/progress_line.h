// The progress line under a long conversion's echo on a console: the share of the source read
// and the addresses found so far. Never shown when standard output is a file or a pipe.
#ifndef ZANPIKU_PROGRESS_LINE_H
#define ZANPIKU_PROGRESS_LINE_H

#include <cstdint>
#include <string>

#include "platform.h"

// A conversion shows progress once it has run this long, and refreshes it at most this often.
const long long progress_delay_ms = 500;
const long long progress_interval_ms = 100;

struct progress_line {
    bool enabled;        // standard output is a console
    long long total;     // the source's size in bytes, or -1 when it is not known
    long long started;   // when the conversion began, in milliseconds
    long long shown_at;  // when the line was last shown, or -1 while it is not
};

// Begins the progress of one conversion from source.
progress_line progress_begin(os_file source);
// After each block: done bytes of the source read, found addresses written so far.
void progress_update(progress_line& p, long long done, std::uint64_t found);
// Takes the line away, if it was shown, so that the screen holds only the transcript.
void progress_end(progress_line& p);

// Whether the line is to be shown at time now.
bool progress_due(const progress_line& p, long long now);
// The line's text, in code page 932: "読み込み中 42% (12345件)".
std::string progress_text(long long done, long long total, std::uint64_t found);

#endif
