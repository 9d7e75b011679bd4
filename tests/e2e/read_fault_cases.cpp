// Reads of a large source that go wrong under the real program: the cases and what each leaves.
#include "read_fault_cases.h"

#include <limits.h>
#include <stdlib.h>

#include "scan_model.h"
#include "test_support.h"
#include "transcript.h"

namespace {

const long long mib = 1 << 20;

}  // namespace

const std::string& read_fault_source() {
    static const std::string source = [] {
        std::string s;
        for (int i = 0; s.size() < static_cast<std::size_t>(12 * mib - 300000); ++i)
            s += "see http://h/" + std::to_string(i) + "\n";
        s += "ftp://";
        s += std::string(static_cast<std::size_t>(12 * mib + 8) - s.size(), 'a');
        return s;
    }();
    return source;
}

const std::string& read_fault_utf16_source() {
    static const std::string source = [] {
        std::vector<unsigned> units;
        for (char c : read_fault_source()) {
            const unsigned b = static_cast<unsigned char>(c);
            units.push_back(b < 0x80 ? b : 0x3000 + b);
        }
        return utf16_file(units, false);
    }();
    return source;
}

const std::string& read_fault_zip_source() {
    static const std::string source =
        zip_archive({{"big.txt", read_fault_source(), false}, {"end.txt", "mms://last.example/ "}});
    return source;
}

std::vector<const std::string*> read_fault_sources() {
    return {&read_fault_source(), &read_fault_utf16_source(), &read_fault_zip_source()};
}

const char* read_fault_source_kind(const std::string* source) {
    return source == &read_fault_source() ? ", bytes" : source == &read_fault_utf16_source() ? ", UTF-16" : ", zip";
}

const std::vector<read_fault_case>& read_fault_cases() {
    static const std::vector<read_fault_case> cases = {
        {"read error in the first block", 100000, -1, -1, nullptr, false, 0},
        {"read error at a piece's start", 3 * mib, -1, -1, nullptr, false, 0},
        {"read error inside a piece's window", 3 * mib + 60000, -1, -1, nullptr, false, 0},
        {"read error past a piece's window", 3 * mib + 400000, -1, -1, nullptr, false, 0},
        {"read error in the last piece", 12 * mib + 4, -1, -1, nullptr, false, 0},
        {"cut short in the middle", -1, 5 * mib, 4 * mib + 77, nullptr, false, 0},
        {"cut short to an early piece", -1, 9 * mib, 2 * mib + 5, nullptr, false, 0},
        {"grown once the pieces are planned", -1, 256 << 10, -1, " ftp://new.example/1 and http://new/2 ", false, 0},
        // Grown once a read has found the old end: mostly the last piece's window read, which
        // then held no boundary; the scan of the piece before finds the appended bytes, which
        // begin with one. Where that scan found the old end first, the old list stands.
        {"grown after the last piece's window was read", -1, 12 * mib + 8, -1, " ftp://new.example/1 and http://new/2 ",
         true, 0},
        // Reads held slow, so that the run takes seconds: with its output on a pipe it still
        // writes no progress line, only the transcript.
        {"reads held slow, output to a pipe", -1, -1, -1, nullptr, false, 150},
        // Reads that return less than asked, an odd count, before the end of the file (as some
        // network and FUSE file systems do), in one go and in pieces alike: the whole list.
        {"every read shorter than asked", -1, -1, -1, nullptr, false, 0, 4099},
    };
    return cases;
}

std::vector<std::string> read_fault_setup(const read_fault_case& c, const std::string& dir, const std::string& shim,
                                          const std::string& source) {
    const std::string file = dir + "/big.txt";
    write_bytes(file, source);
    // The library knows the file by the name the system gives it, with no link in the way.
    char real[PATH_MAX];
    std::vector<std::string> env = {"ZANPIKU_SHIM_FILE=" + std::string(realpath(file.c_str(), real) ? real : file.c_str()),
                                    "LD_PRELOAD=" + shim};
    if (c.fail_at >= 0) env.push_back("ZANPIKU_SHIM_FAIL_AT=" + std::to_string(c.fail_at));
    if (c.change_at >= 0) env.push_back("ZANPIKU_SHIM_CHANGE_AT=" + std::to_string(c.change_at));
    if (c.cut_to >= 0) env.push_back("ZANPIKU_SHIM_CUT_TO=" + std::to_string(c.cut_to));
    if (c.append != nullptr) env.push_back(std::string("ZANPIKU_SHIM_APPEND=") + c.append);
    if (c.change_after) env.push_back("ZANPIKU_SHIM_CHANGE_AFTER=1");
    if (c.delay_ms > 0) env.push_back("ZANPIKU_SHIM_DELAY_MS=" + std::to_string(c.delay_ms));
    if (c.most > 0) env.push_back("ZANPIKU_SHIM_MOST=" + std::to_string(c.most));
    return env;
}

namespace {

bool is_zip(const std::string& source) { return source.compare(0, 4, "PK\x03\x04") == 0; }

// The list of the whole source: for the zip, its first member's (whose last address the
// member's end ends) and its second's.
std::string whole_list(const std::string& source) {
    if (!is_zip(source)) return model_list_of_file(source);
    std::string list = model_list_of_file(read_fault_source());
    if (list.size() < 2 || list.compare(list.size() - 2, 2, "\r\n") != 0) list += "\r\n";
    return list + "mms://last.example/\r\n";
}

::testing::AssertionResult list_fits_the_case(const read_fault_case& c, const std::string& source,
                                              const std::string& after, bool list_made, const std::string& list) {
    if (c.fail_at >= 0 || (is_zip(source) && c.cut_to >= 0)) {
        if (list_made) return ::testing::AssertionFailure() << "a list was made despite the read error";
        return ::testing::AssertionSuccess();
    }
    if (!list_made) return ::testing::AssertionFailure() << "no list was made";
    // A zip archive is read where its directory says: one grown meanwhile is read as it was.
    if (c.change_at < 0 || is_zip(source)) {
        if (list == whole_list(source)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "not the file's list: " << list.size() << " bytes, the model's "
                                             << whole_list(source).size();
    }
    if (c.cut_to >= 0) {
        if (after.size() != static_cast<std::size_t>(c.cut_to))
            return ::testing::AssertionFailure() << "the file was not cut: " << after.size() << " bytes";
        return list_of_a_prefix(source, static_cast<std::size_t>(c.cut_to), source.size(), list);
    }
    if (after.size() <= source.size()) return ::testing::AssertionFailure() << "the file did not grow";
    if (list == model_list_of_file(after)) return ::testing::AssertionSuccess();
    if (c.change_after && list == model_list_of_file(source)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "not the grown file's list: " << list.size() << " bytes, the model's "
                                         << model_list_of_file(after).size();
}

}  // namespace

void expect_read_fault_outcome(const read_fault_case& c, const std::string& source, const std::string& dir,
                               const std::string& shown_path, std::string (*console)(const std::string& utf8),
                               const run_result& r) {
    // A zip archive cut short is a damaged one.
    const bool fails = c.fail_at >= 0 || (is_zip(source) && c.cut_to >= 0);
    const std::string expected = banner_utf8 + shown_path + "\n" +
                                 (fails ? " " + shown_path + read_failed_utf8 + failures(1) : successes(1)) + "\n";
    EXPECT_BYTES("", console(expected), r.out) << r.err;
    EXPECT_EQ(fails ? 1 : 0, r.status);
    std::map<std::string, std::string> files = snapshot(dir);
    bool list_made = files.count("big.lst") != 0;
    EXPECT_EQ(list_made ? 2u : 1u, files.size()) << "a temporary file or another file was left";
    EXPECT_TRUE(list_fits_the_case(c, source, read_bytes(dir + "/big.txt"), list_made,
                                   list_made ? read_bytes(dir + "/big.lst") : std::string()));
}
