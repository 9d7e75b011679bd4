// The real program on a large source whose reads go wrong (through a preloaded library): a read
// error anywhere in the pieces fails the file, and a file cut short or grown while it is
// scanned gives the list of what one reader from the start to the end could have read.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "program_fixture.h"
#include "read_fault_cases.h"
#include "test_support.h"

namespace {

const std::string shim = ZANPIKU_READ_FAULT_SHIM;

class ReadFaults : public Program {};

// Natively the transcript is the UTF-8 text itself.
std::string as_shown(const std::string& utf8) { return utf8; }

TEST_F(ReadFaults, LargeSourceFailsOrGivesTheListOfWhatWasRead) {
    for (const std::string* source : read_fault_sources()) {
        for (const read_fault_case& c : read_fault_cases()) {
            SCOPED_TRACE(std::string(c.what) + read_fault_source_kind(source));
            run_options options;
            options.env = read_fault_setup(c, dir, shim, *source);
            options.env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
            options.env.push_back("LC_ALL=C.UTF-8");
            std::vector<std::string> argv = program_command();
            argv.push_back(path("big.txt"));
            run_result r = run_command(argv, options);
            expect_read_fault_outcome(c, *source, dir, path("big.txt"), as_shown, r);
            remove_tree(dir);
            dir = make_temp_dir();
        }
    }
}

// A signal the caller ignores stays ignored: a run under nohup (HUP) or a shell's background job
// (INT) is not ended by it, also once the run has its handlers in (a list under a temporary
// name, where no unnamed file can be made). The reads are held slow so that the signals come
// during the scan.
TEST_F(ReadFaults, IgnoredSignalsStayIgnored) {
    write_bytes(path("page.txt"), "ftp://page ");
    char real[PATH_MAX];
    run_options options;
    options.env = {"ZANPIKU_SHIM_FILE=" + std::string(realpath(path("page.txt").c_str(), real)), "LD_PRELOAD=" + shim,
                   "ZANPIKU_SHIM_DELAY_MS=800", "ZANPIKU_SHIM_NO_TMPFILE=1", "ASAN_OPTIONS=verify_asan_link_order=0",
                   "LC_ALL=C.UTF-8"};
    std::string command;
    for (const std::string& word : program_command()) command += "'" + word + "' ";
    run_result r = run_command({"sh", "-c",
                                "trap '' HUP INT; " + command + "\"$1\" & pid=$!; sleep 0.3; kill -HUP $pid; "
                                "kill -INT $pid; wait $pid; echo \"status=$?\"",
                                "sh", path("page.txt")},
                               options);
    EXPECT_BYTES("", banner_utf8 + path("page.txt") + "\n" + successes(1) + "\nstatus=0\n", r.out) << r.err;
    EXPECT_EQ("ftp://page\r\n", read_bytes(path("page.lst")));
    for (const auto& entry : snapshot(dir)) EXPECT_EQ(std::string::npos, entry.first.find(".zanpiku-")) << entry.first;
}

}  // namespace
