// Limits and hostile surroundings: paths at PATH_MAX and names at NAME_MAX, a source over
// 4 GiB, 40,000 arguments, a full file system, a folder that cannot be written.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "program_fixture.h"
#include "test_support.h"

namespace {

class Limits : public Program {
protected:
    // Paths relative to dir, which may be too long to name from outside it.
    int dir_fd() { return open(dir.c_str(), O_RDONLY | O_DIRECTORY); }
    void write_relative(const std::string& rel, const std::string& bytes) {
        int at = dir_fd();
        int fd = openat(at, rel.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0) << rel.size() << " bytes";
        ASSERT_EQ(static_cast<ssize_t>(bytes.size()), write(fd, bytes.data(), bytes.size()));
        close(fd);
        close(at);
    }
    std::string read_relative(const std::string& rel) {
        int at = dir_fd();
        int fd = openat(at, rel.c_str(), O_RDONLY);
        close(at);
        if (fd < 0) return "<missing>";
        char buf[256];
        ssize_t n = read(fd, buf, sizeof buf);
        close(fd);
        return std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
    }
    // A relative path of exactly length bytes that ends in suffix, its folders made in dir.
    std::string path_of_length(std::size_t length, const std::string& suffix) {
        std::string rel;
        int at = dir_fd();
        while (rel.size() + suffix.size() + 201 < length) {
            rel += std::string(200, 'd') + "/";
            EXPECT_EQ(0, mkdirat(at, rel.c_str(), 0755));
        }
        close(at);
        rel += std::string(length - rel.size() - suffix.size(), 'n') + suffix;
        return rel;
    }
    run_result run_here(const std::vector<std::string>& args) {
        run_options options;
        options.cwd = dir;
        return run(args, "C.UTF-8", options);
    }
};

TEST_F(Limits, PathsAtAndAroundPathMax) {
    // A list path of PATH_MAX - 1 bytes fits the buffer with its NUL; one byte more does not.
    std::string fits = path_of_length(PATH_MAX - 3, ".c");  // list path: PATH_MAX - 1 bytes
    write_relative(fits, "ftp://deep ");
    std::string list = fits.substr(0, fits.size() - 2) + ".lst";
    run_result r = run_here({fits});
    EXPECT_BYTES("", banner_utf8 + fits + "\n" + successes(1) + "\n", r.out);
    EXPECT_EQ("ftp://deep\r\n", read_relative(list));
    // Its list's plain name is taken now, and the numbered one does not fit the buffer: the
    // line names the source, since no list name could be formed.
    r = run_here({fits});
    EXPECT_BYTES("", banner_utf8 + fits + "\n" + open_failed(fits) + failures(1) + "\n", r.out);
    EXPECT_EQ("ftp://deep\r\n", read_relative(list));

    std::string too_long = fits.substr(0, fits.size() - 2) + "x.c";  // list path: PATH_MAX bytes
    write_relative(too_long, "ftp://deep ");
    r = run_here({too_long});
    EXPECT_BYTES("", banner_utf8 + too_long + "\n" + open_failed(too_long) + failures(1) + "\n", r.out);

    std::string longest_argument(PATH_MAX - 1, 'a');
    std::string over(PATH_MAX, 'a');
    r = run_here({longest_argument, over});
    EXPECT_BYTES("",
                 banner_utf8 + longest_argument + "\n" + open_failed(longest_argument) + over + "\n" +
                     open_failed(over) + failures(2) + "\n",
                 r.out);
}

TEST_F(Limits, NamesAtNameMax) {
    std::string at_max = std::string(NAME_MAX - 4, 'a') + ".txt";  // list name: NAME_MAX bytes
    std::string short_ext = std::string(NAME_MAX - 2, 'b') + ".c";  // list name: NAME_MAX + 2
    std::string long_ext = "c." + std::string(NAME_MAX - 2, 'x');
    for (const std::string& name : {at_max, short_ext, long_ext}) write_bytes(path(name), "mms://n ");
    run_result r = run({path(at_max), path(short_ext), path(long_ext)});
    std::string too_long_list = path(std::string(NAME_MAX - 2, 'b') + ".lst");
    EXPECT_BYTES("",
                 banner_utf8 + path(at_max) + "\n" + path(short_ext) + "\n" + open_failed(too_long_list) +
                     path(long_ext) + "\n" + successes(2) + failures(1) + "\n",
                 r.out);
    EXPECT_EQ("mms://n\r\n", read_bytes(path(std::string(NAME_MAX - 4, 'a') + ".lst")));
    EXPECT_EQ("mms://n\r\n", read_bytes(path("c.lst")));
    // With the plain name taken, the numbered one is too long for the file system.
    r = run({path(at_max)});
    std::string numbered = path(std::string(NAME_MAX - 4, 'a') + "(2).lst");
    EXPECT_BYTES("", banner_utf8 + path(at_max) + "\n" + open_failed(numbered) + failures(1) + "\n", r.out);
}

TEST_F(Limits, OnlySeparatorsAndOnlyADrive) {
    run_result r = run({"/", "//", "C:"});
    EXPECT_BYTES("",
                 banner_utf8 + "/\n" + open_failed("/") + "//\n" + open_failed("//") + "C:\n" +
                     open_failed("C:") + failures(3) + "\n",
                 r.out);
}

TEST_F(Limits, SourceBeyondFourGiB) {
    const off_t four_gib = off_t(1) << 32;
    int fd = open(path("huge.bin").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // An address that runs across the 4 GiB mark, and one after it; the rest is a hole of zeros.
    ASSERT_EQ(8, pwrite(fd, "mms://ac", 8, four_gib - 8));
    ASSERT_EQ(5, pwrite(fd, "ross ", 5, four_gib));
    ASSERT_EQ(13, pwrite(fd, "ftp://beyond ", 13, four_gib + 100));
    ASSERT_EQ(0, close(fd));
    run_result r = run({path("huge.bin")});
    EXPECT_BYTES("", banner_utf8 + path("huge.bin") + "\n" + successes(1) + "\n", r.out);
    EXPECT_BYTES("", "mms://across\r\nftp://beyond\r\n", read_bytes(path("huge.lst")));
}

// A source large enough to be scanned in pieces on several threads: the list is the model's,
// byte for byte.
TEST_F(Limits, LargeSourceScannedInPiecesIsTheModelsList) {
    const std::string source = source_across_piece_marks();
    write_bytes(path("large.txt"), source);
    run_result r = run({path("large.txt")});
    EXPECT_BYTES("", banner_utf8 + path("large.txt") + "\n" + successes(1) + "\n", r.out);
    EXPECT_TRUE(read_bytes(path("large.lst")) == model_list_file(source)) << "the list is not the model's";
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The peak resident memory of one run of the program on the arguments, in KiB, as GNU time
// counts it (its own child, so that the test's memory is not counted with the program's); -1 where
// the run failed.
long peak_kib_of_run(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/time", "-f", "%M", program};
    argv.insert(argv.end(), args.begin(), args.end());
    run_result r = run_command(argv);
    if (r.status != 0) return -1;
    std::size_t end = r.err.find_last_not_of("\n");
    std::size_t start = r.err.find_last_of('\n', end);
    return std::atol(r.err.substr(start == std::string::npos ? 0 : start + 1).c_str());
}

// gzip bombs: 512 MiB of zeros in one member, and the same inside a gzip stream inside another:
// each inflated as a stream, no member held whole, the run within 16 MiB.
TEST_F(Limits, GzipBombsStayWithinMemory) {
    {
        // Made and let go of before the run: a child counts the memory of the test as it forks.
        const std::string zeros(512u << 20, '\0');
        write_bytes(path("zeros.gz"), gzip_member(zeros + "http://after-the-zeros/ "));
        write_bytes(path("nested.gz"), gzip_member(gzip_member(zeros)));
    }
    const long peak = peak_kib_of_run({path("zeros.gz"), path("nested.gz")});
    ASSERT_GT(peak, 0) << "the run failed";
    EXPECT_LE(peak, 16 * 1024) << "KiB at the peak";
    EXPECT_EQ("http://after-the-zeros/\r\n", read_bytes(path("zeros.lst")));
    EXPECT_EQ("", read_bytes(path("nested.lst")));
}

// zip bombs: 512 MiB of zeros in one member, the same in a zip inside a zip (read in order, its
// sizes after its data), and an Office part of 64 MiB with one link at its end, after a million
// paragraphs: each inflated and read as a stream, the run within 16 MiB.
TEST_F(Limits, ZipBombsStayWithinMemory) {
    {
        const std::string zeros(512u << 20, '\0');
        write_bytes(path("zeros.zip"), zip_archive({{"zeros", zeros}, {"after.txt", "http://after-the-zeros/ "}}));
        write_bytes(path("nested.zip"), zip_archive({{"inner.zip", zip_archive({{"zeros", zeros}}, zip_streamed)}}));
        std::string part = "<w:document><w:body>";
        while (part.size() < (64u << 20)) part += "<w:p><w:r><w:t>paragraph &amp; text</w:t></w:r></w:p>";
        part += "<w:p><w:r><w:t>http://after-the-paragraphs/</w:t></w:r></w:p></w:body></w:document>";
        write_bytes(path("long.docx"), zip_archive({{"[Content_Types].xml", "<Types/>"}, {"word/document.xml", part}}));
    }
    const long peak = peak_kib_of_run({path("zeros.zip"), path("nested.zip"), path("long.docx")});
    ASSERT_GT(peak, 0) << "the run failed";
    EXPECT_LE(peak, 16 * 1024) << "KiB at the peak";
    EXPECT_EQ("http://after-the-zeros/\r\n", read_bytes(path("zeros.lst")));
    EXPECT_EQ("", read_bytes(path("nested.lst")));
    EXPECT_EQ("http://after-the-paragraphs/\r\n", read_bytes(path("long.lst")));
}
#endif

TEST_F(Limits, FortyThousandArguments) {
    write_bytes(path("a.txt"), "ftp://a ");
    std::vector<std::string> args = {"a.txt"};
    std::string expected = banner_utf8 + "a.txt\n";
    for (int i = 0; i < 40000; ++i) {
        args.push_back("m");
        expected += "m\n" + open_failed("m");
    }
    expected += successes(1) + failures(40000) + "\n";
    run_result r = run_here(args);
    EXPECT_TRUE(expected == r.out) << "output of " << r.out.size() << " bytes differs";
    EXPECT_EQ(1, r.status);
}

TEST_F(Limits, FolderThatCannotBeWritten) {
    ASSERT_EQ(0, mkdir(path("ro").c_str(), 0755));
    write_bytes(path("ro/page.html"), "http://x ");
    ASSERT_EQ(0, chmod(path("ro").c_str(), 0555));
    ASSERT_EQ(0, chmod(dir.c_str(), 0755));
    run_options options;
    options.as_nobody = true;  // as root, permissions would not stop the program
    run_result r = run({path("ro/page.html")}, "C.UTF-8", options);
    EXPECT_BYTES("",
                 banner_utf8 + path("ro/page.html") + "\n" + open_failed(path("ro/page.lst")) + failures(1) + "\n",
                 r.out);
    chmod(path("ro").c_str(), 0755);
}

// A list that outgrows the free space (a small tmpfs, unmounted with the test's folder).
TEST_F(Limits, ListFileOnANearlyFullFileSystem) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    ASSERT_EQ(0, mkdir(path("fs").c_str(), 0755));
    if (!mount_tmpfs(path("fs"), "256k")) GTEST_SKIP() << "this machine does not let the test mount a tmpfs";
    // The source's list file needs about 120 KB; only about 40 KB are left when it is written.
    std::string source;
    while (source.size() < (100u << 10)) source += "ftp://a " + std::to_string(source.size()) + " ";
    write_bytes(path("fs/big.txt"), source);
    write_bytes(path("fs/small.txt"), "mms://fits ");
    fill_but(path("fs"), 40u << 10);
    run_result r = run({path("fs/big.txt"), path("fs/small.txt")});
    std::string expected = banner_utf8 + path("fs/big.txt") + "\n " + path("fs/big.lst") +
                           "の書き込みに失敗\n" + path("fs/small.txt") + "\n" + successes(1) + failures(1) + "\n";
    EXPECT_BYTES("", expected, r.out);
    EXPECT_NE(0, access(path("fs/big.lst").c_str(), F_OK)) << "the partial list file was left";
    EXPECT_EQ("mms://fits\r\n", read_bytes(path("fs/small.lst")));
}

}  // namespace
