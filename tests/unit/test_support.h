// Helpers shared by the tests: hex dumps for byte comparisons, code page 932, the scanner harness.
#ifndef ZANPIKU_TEST_SUPPORT_H
#define ZANPIKU_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "platform.h"
#include "scan_harness.h"

// The bytes as hex pairs, with printable ASCII shown beside them.
std::string hex_dump(const std::string& bytes);

// Compares bytes and, on a difference, prints input, expected and actual as hex dumps.
::testing::AssertionResult same_bytes(const std::string& input, const std::string& expected,
                                      const std::string& actual);
#define EXPECT_BYTES(input, expected, actual) EXPECT_TRUE(same_bytes((input), (expected), (actual)))

// The code-page-932 bytes of a UTF-8 text, converted by the system (empty when it cannot be);
// where the system has no converter (a static build), by a table of the tests' own characters.
std::string to_cp932(const std::string& utf8);
#ifndef _WIN32
// That table alone.
std::string to_cp932_by_table(const std::string& utf8);
#endif

// The name of a kernel set, for the tests run over every set.
inline std::string kernel_set_name(const ::testing::TestParamInfo<const scan_kernels*>& param_info) {
    return param_info.param->name;
}

// Every kernel set this processor runs but the plain one: those tested against it.
std::vector<const scan_kernels*> fast_kernels();

// A kernel set in a test's name and messages: its name.
inline void PrintTo(const scan_kernels* k, std::ostream* os) { *os << k->name; }

// 24 MiB of text with addresses, for scans in pieces: at each 1 MiB mark an address, a prefix,
// a run of CR and a run of 'm' cross it by a different amount, and one address runs across
// several marks.
std::string source_across_piece_marks();

// A UTF-16 file: its mark, then each code unit in the byte order.
std::string utf16_file(const std::vector<unsigned>& units, bool big_endian);
// ASCII as code units.
std::vector<unsigned> units_of(const std::string& ascii);

// A gzip member holding data (zlib, at its best compression); a member's bytes put one after
// another make a gzip stream of several members.
std::string gzip_member(const std::string& data);
// A tar archive (POSIX ustar) of regular files, by name and content, folders where a name ends
// in '/'; its headers written out here, with their checksums.
std::string tar_archive(const std::vector<std::pair<std::string, std::string>>& files);

// A member of a zip archive made by zip_archive: stored or deflated (zlib, raw), or with its
// general-purpose flags and method set as given and its data stored as it stands.
struct zip_file {
    std::string name;
    std::string data;
    bool deflated = true;
    unsigned flags = 0;
    unsigned method = 0;  // for a member written as it stands (flags or method not 0)
};
// How zip_archive writes its records: as most writers do; with ZIP64 records for every size and
// offset (and the end of the directory); or as writers that stream do, each member's CRC-32 and
// sizes after its data.
enum zip_form { zip_usual, zip_zip64, zip_streamed };
// A zip archive of the files in order, its local headers, central directory and end written out
// here.
std::string zip_archive(const std::vector<zip_file>& files, zip_form form = zip_usual);

// The list is that of the source's first L bytes for some L from lo to hi (by the model): what
// one reader going from the start to the end of a file cut short meanwhile could have given.
::testing::AssertionResult list_of_a_prefix(const std::string& source, std::size_t lo, std::size_t hi,
                                            const std::string& list);

// Skips a test for want of something the test command installs (a locale, a tool): under the
// test command (ZANPIKU_NO_SKIPS set) that is a missing install step, and the test fails.
#define SKIP_UNLESS_INSTALLED(installed, what)                                             \
    do {                                                                                   \
        if (!(installed)) {                                                                \
            if (std::getenv("ZANPIKU_NO_SKIPS") != nullptr)                                 \
                FAIL() << what << " is missing, though the test command installs it";      \
            GTEST_SKIP() << what << " is not installed";                                   \
        }                                                                                  \
    } while (0)

// The lead bytes of code page 932: 0x81 to 0x9F and 0xE0 to 0xFC.
lead_byte_set shift_jis_lead_bytes();

#endif
