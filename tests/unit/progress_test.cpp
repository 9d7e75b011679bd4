// The progress line: when it is due, what it says, and what the terminal is sent to show and
// erase it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "progress_line.h"
#include "test_support.h"
#include "transcript.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

TEST(Progress, DueAfterHalfASecondAndAtMostTenTimesASecond) {
    struct row {
        bool enabled;
        // Times are in milliseconds. A shown_at of -1 means no line has been shown yet, so the
        // wait runs from started: 1000 + 500 makes 1500 the first due moment. After that it runs
        // from shown_at: 1500 + 100 gives 1600.
        long long started, shown_at, now;
        bool due;
        const char* what;
    };
    const row rows[] = {
        {true, 1000, -1, 1499, false, "a conversion shorter than half a second shows nothing"},
        {true, 1000, -1, 1500, true, "after half a second it shows"},
        {true, 1000, 1500, 1599, false, "not again within a tenth of a second"},
        {true, 1000, 1500, 1600, true, "again after a tenth of a second"},
        {false, 1000, -1, 99999, false, "never when standard output is no console"},
    };
    for (const row& r : rows) {
        progress_line p{r.enabled, 100, r.started, r.shown_at};
        EXPECT_EQ(r.due, progress_due(p, r.now)) << r.what;
    }
}

TEST(Progress, TextSaysTheShareReadAndTheAddressesFound) {
    // The expected bytes come from the same converter, so an empty result for one ordinary
    // character means the rows could not be compared.
    if (to_cp932("\xE3\x81\x82").empty()) GTEST_SKIP() << "no code page 932 converter here";
    const struct {
        // A done beyond total is held at 100%, and a total of -1 drops the percentage but keeps
        // the count.
        long long done, total;
        std::uint64_t found;
        std::string utf8;
    } rows[] = {
        {42, 100, 12345, progress_reading_utf8 + "42% (12345" + progress_found_utf8},
        {0, 1 << 30, 0, progress_reading_utf8 + "0% (0" + progress_found_utf8},
        {150, 100, 7, progress_reading_utf8 + "100% (7" + progress_found_utf8},  // the file grew
        {5, -1, 3, progress_reading_utf8 + "(3" + progress_found_utf8},          // size unknown
        {5000000000LL, 10000000000LL, 1, progress_reading_utf8 + "50% (1" + progress_found_utf8},
        // Rounded down: 100 % only once all is read, 1 % only once a hundredth is.
        {999, 1000, 2, progress_reading_utf8 + "99% (2" + progress_found_utf8},
        {1, 1000, 0, progress_reading_utf8 + "0% (0" + progress_found_utf8},
        {9, 1000, 0, progress_reading_utf8 + "0% (0" + progress_found_utf8},
        {10, 1000, 0, progress_reading_utf8 + "1% (0" + progress_found_utf8},
        {(1LL << 32) - 1, 1LL << 32, 9, progress_reading_utf8 + "99% (9" + progress_found_utf8},
        {1000, 1000, 4, progress_reading_utf8 + "100% (4" + progress_found_utf8},
    };
    for (const auto& r : rows) EXPECT_BYTES(r.utf8, to_cp932(r.utf8), progress_text(r.done, r.total, r.found));
}

#ifndef _WIN32
// What standard output receives, as bytes, while f runs.
template <class F>
std::string captured(F f) {
    // Text already buffered must leave before descriptor 1 is switched, or it would land in the
    // captured bytes.
    std::fflush(stdout);
    int saved = dup(1);
    char name[] = "/tmp/zanpiku-progress-XXXXXX";
    int fd = mkstemp(name);
    dup2(fd, 1);
    f();
    // Flushed while descriptor 1 is still the file; later, what f printed would go to the real
    // output and be missing here.
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::string out;
    char buf[256];
    // After dup2 both descriptors share one file offset, which the writes left at the end, so
    // reading without this seek would return nothing.
    lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    close(fd);
    unlink(name);
    return out;
}

TEST(Progress, TerminalIsSentTheLineFromItsStartAndAClearedLineToErase) {
    // Before the platform has read a locale, texts go out as they are.
    std::string text = progress_text(1, 2, 3);
    // The carriage return goes back to the line's start, and ESC [ K clears from the cursor
    // onwards, so a shorter text leaves no tail of a longer one.
    EXPECT_BYTES(text, "\r" + text + "\x1b[K", captured([&] { show_progress(text.c_str()); }));
    EXPECT_BYTES("", "\r\x1b[K", captured([] { erase_progress(); }));
}
#endif

}  // namespace
