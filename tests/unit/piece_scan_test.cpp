// Scanning in pieces on several threads against the byte model: every piece size and thread
// count, pieces that begin inside an address, a prefix, a run of CR or of 'm', a 0x1A in an
// earlier piece, no boundary at all; and a read or write that fails, a source that shrinks or grows;
// and every read call in turn failing, coming back short, or finding the file changed.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "piece_scan.h"
#include "scan_harness.h"
#include "test_support.h"

namespace {

std::string repeated(const std::string& unit, int times) {
    std::string s;
    for (int i = 0; i < times; ++i) s += unit;
    return s;
}

const std::vector<std::string>& crafted_inputs() {
    static const std::vector<std::string> inputs = {
        "",
        "ftp://a.b/c http://x.y/z ttp://q mms://m.n/o end",
        "see ftp://example.com/a/b/c.html?x=1 and http://www.example.org/path/to/page more text",
        "xx" + std::string("http://") + repeated("long-address/", 30) + " after ftp://b ",
        "ftp://" + repeated("a", 200),  // no boundary anywhere
        repeated("m", 150) + "s://after-a-run-of-m " + repeated("m", 77) + "ms://odd ",
        "mmmmmmmmmms://x mmmms://y mmmmmmmmmmmms://z ",
        "ftp:\r\r//a\r\rb c \r\r\r\r\r ttp://\r\r\rx\r \r\rf\rt\rp\r:\r/\r/\rcr ",
        repeated("\r", 90) + " ftp://after-crs " + repeated("\r", 40),
        "ftp://a \x1A ftp://b after the end ",
        "ttp://before-mark\x1A" + repeated("ttp://x ", 20),
        repeated("ttp://x ", 10) + "ttp://inside\x1A" "address ttp://y ",
        repeated(" ", 50),
        "ftp://a\x82\xa0ttp://b\x9f mms://c\xe0\xfcttp://d ",
        "ftp://",
        "ttp://",
        "mms://x",
        "fftp://a ffttp://b tttp://c mmms://d ftp:/x ftp:x// http:/ /x ",
        repeated("ttp://a ", 40),
        repeated("ftp://a\"<>'", 15),
        "\t\n\v\fftp://tabs\tftp://vt\vftp://ff\fftp://nl\n",
    };
    return inputs;
}

void expect_agrees(const std::string& source, std::size_t piece_size, std::size_t block_size, int workers,
                   const scan_kernels& kernels) {
    std::string expected = model_list_file(source);
    piece_run run = scan_in_pieces_of(source, piece_size, workers, block_size, kernels);
    std::string how = "pieces of " + std::to_string(piece_size) + ", blocks of " + std::to_string(block_size) +
                      ", " + std::to_string(workers) + " threads, " + kernels.name;
    ASSERT_EQ(run.result, pieces_ok) << how;
    ASSERT_TRUE(same_bytes(source, expected, run.list)) << how;
}

// Every piece size: on one thread reading whole pieces, on three reading a byte at a time (a
// boundary is looked for only in a piece's first block), and on two with every kernel set (the
// boundary search is each set's own).
TEST(Pieces, AgreeWithTheModelForEveryPieceSizeAndThreadCount) {
    for (const std::string& source : crafted_inputs()) {
        for (std::size_t piece_size = 1; piece_size <= 40; ++piece_size) {
            expect_agrees(source, piece_size, piece_size, 1, best_kernels());
            expect_agrees(source, piece_size, 1, 3, best_kernels());
            for (const scan_kernels* k : available_kernels()) expect_agrees(source, piece_size, 1 + piece_size / 3, 2, *k);
        }
    }
}

TEST(Pieces, AgreeWithTheModelOnRandomInputs) {
    std::mt19937 rng(16);
    const std::string alphabet = "ftpms:/\r\x1A a\"<>\x81xh.\n'\t\xE0\xFC";
    const char* const prefixes[] = {"ftp://", "tp://", "mms://", "http://"};
    std::vector<const scan_kernels*> sets = available_kernels();
    for (int round = 0; round < 400; ++round) {
        std::string source(rng() % 600, 'a');
        for (char& c : source) c = alphabet[rng() % alphabet.size()];
        // Whole prefixes seeded here and there, so that addresses run into every end byte.
        for (std::size_t at = 0; at + 8 < source.size(); at += 1 + rng() % 40) {
            const char* prefix = prefixes[rng() % 4];
            source.replace(at, std::strlen(prefix), prefix);
        }
        // Rarely a 0x1A: most inputs then run to their end.
        for (char& c : source)
            if (c == '\x1A' && rng() % 8 != 0) c = 'p';
        std::size_t piece_size = 1 + rng() % 64;
        expect_agrees(source, piece_size, 1 + rng() % piece_size, 1 + static_cast<int>(rng() % 4),
                      *sets[round % sets.size()]);
    }
}

TEST(Pieces, LargePiecesAndBlocksAgreeWithTheModel) {
    std::mt19937 rng(17);
    std::string source;
    while (source.size() < (3u << 20)) {
        source += repeated("text ", static_cast<int>(rng() % 50));
        source += "ttp://www.example.com/" + repeated("p", static_cast<int>(rng() % 300)) + "\r\n";
        if (rng() % 100 == 0) source += "ftp://" + repeated("x", 200000) + " ";
    }
    expect_agrees(source, piece_bytes, piece_block_bytes, 2, best_kernels());
    expect_agrees(source, std::size_t(1) << 16, std::size_t(1) << 16, 2, best_kernels());
    expect_agrees(source, std::size_t(1) << 18, std::size_t(1) << 12, 3, best_kernels());
}

// A read fails at each offset in turn: the scan fails, unless a 0x1A before it ended the data.
TEST(Pieces, ReadFailureAtEveryOffset) {
    const std::string sources[] = {
        "ftp://a.b/c http://x.y/z ttp://q mms://m.n/o end of it",
        "ftp://" + repeated("a", 60),
        "ttp://x \x1A ttp://y and more bytes after the mark",
    };
    for (const std::string& source : sources) {
        for (long long fail_at = 0; fail_at < static_cast<long long>(source.size()); ++fail_at) {
            for (std::size_t piece_size : {1, 3, 8, 20}) {
                bool ended_before = source.find('\x1A') < static_cast<std::size_t>(fail_at);
                piece_run run = scan_in_pieces_of(source, piece_size, 2, 1 + piece_size / 2, best_kernels(), -1, fail_at);
                if (ended_before) {
                    ASSERT_EQ(run.result, pieces_ok) << "fail at " << fail_at << ", pieces of " << piece_size;
                    ASSERT_TRUE(same_bytes(source, model_list_file(source), run.list));
                } else {
                    ASSERT_EQ(run.result, pieces_read_failed) << "fail at " << fail_at << ", pieces of " << piece_size;
                }
            }
        }
    }
}

// The pieces are planned for one size and the file has another by the time it is read: it ends
// where it ends, or is scanned to its new end.
TEST(Pieces, SourceShrinksOrGrowsAfterThePlan) {
    for (const std::string& source : crafted_inputs()) {
        long long size = static_cast<long long>(source.size());
        for (long long planned : {size / 3, size / 2, size + 1, size * 2 + 7, size + 100}) {
            for (std::size_t piece_size : {1, 5, 16}) {
                piece_run run = scan_in_pieces_of(source, piece_size, 3, 1 + piece_size / 2, best_kernels(), planned);
                ASSERT_EQ(run.result, pieces_ok) << "planned " << planned << ", pieces of " << piece_size;
                ASSERT_TRUE(same_bytes(source, model_list_file(source), run.list))
                    << "planned " << planned << ", pieces of " << piece_size;
            }
        }
    }
}

// A write fails once the list would pass a limit: the scan fails whenever the list is longer.
TEST(Pieces, WriteFailure) {
    const std::string source = repeated("ttp://www.example.com/page ", 30) + "ftp://" + repeated("z", 300) + " ";
    const long long whole = static_cast<long long>(model_list_file(source).size());
    for (long long limit : {0LL, 1LL, 9LL, 100LL, whole / 2, whole - 1, whole, whole + 1}) {
        for (std::size_t piece_size : {2, 7, 64}) {
            piece_run run = scan_in_pieces_of(source, piece_size, 2, 0, best_kernels(), -1, -1, limit);
            EXPECT_EQ(run.result, limit < whole ? pieces_write_failed : pieces_ok)
                << "limit " << limit << ", pieces of " << piece_size;
        }
    }
}

#ifdef ZANPIKU_EMULATED_RUN
// Under Wine and qemu every thread started costs milliseconds (and qemu keeps memory of each):
// the Win32 and aarch64 threads are tried on one source, with two and eight workers; every
// thread count runs natively and under ThreadSanitizer.
const int worker_counts[] = {2, 8};
const std::size_t by_call_sources = 1;
#else
const int worker_counts[] = {1, 2, 3, 8};
const std::size_t by_call_sources = 2;
#endif
const std::size_t call_piece = 64, call_block = 16;

// Reads by call number. The sources have no 0x1A, so every byte up to the end is data: a scan
// in 64-byte pieces read 16 bytes at a time has windows with a boundary, windows without one (a
// long address, a run of letters), and reads on past a piece's end through several windows.
const std::vector<std::string>& sources_by_call() {
    static const std::vector<std::string> sources = [] {
        std::string mixed;
        for (int i = 0; mixed.size() < 2500; ++i) {
            mixed += "see http://h/" + std::to_string(i) + " and ftp://f.example/" + repeated("p", i % 23) + "\r\n";
            if (i % 9 == 4) mixed += "mms://" + repeated("long", 40) + " ";
            if (i % 11 == 7) mixed += repeated("x", 150);
        }
        // Ends in an address that runs through the last pieces, so they have no boundary of their
        // own; the last piece is 8 bytes, shorter than its window, so what is appended lies in it.
        std::string ends_in_address = mixed.substr(0, 1200) + "ftp://" + repeated("a", 274);
        std::vector<std::string> all{ends_in_address, mixed};
        all.resize(by_call_sources);
        return all;
    }();
    return sources;
}


std::string run_name(std::size_t source, int workers, int call) {
    return "source " + std::to_string(source) + ", " + std::to_string(workers) + " threads, read call " +
           std::to_string(call);
}

// The 1st read fails, then the 2nd, and so on until a run makes fewer reads than that: every
// run with a failed read fails, whichever piece, window or read past a piece's end it hit.
TEST(Pieces, EveryReadCallFailsInTurn) {
    const std::vector<std::string>& sources = sources_by_call();
    for (std::size_t i = 0; i < sources.size(); ++i) {
        for (int workers : worker_counts) {
            for (int call = 1;; ++call) {
                read_faults faults;
                faults.fail_call = call;
                faulty_piece_run run = scan_in_pieces_with(sources[i], call_piece, workers, call_block, faults);
                if (run.reads < call) {
                    ASSERT_EQ(run.result, pieces_ok) << run_name(i, workers, call);
                    ASSERT_TRUE(same_bytes(sources[i], model_list_file(sources[i]), run.list));
                    break;
                }
                ASSERT_EQ(run.result, pieces_read_failed) << run_name(i, workers, call);
            }
        }
    }
}

// A read that returns fewer bytes than asked, but not the end, changes nothing: each call in
// turn, and every call at once.
TEST(Pieces, ShortReadsChangeNothing) {
    const std::vector<std::string>& sources = sources_by_call();
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const std::string expected = model_list_file(sources[i]);
        for (int workers : worker_counts) {
            read_faults all;
            all.all_short = true;
            faulty_piece_run every = scan_in_pieces_with(sources[i], call_piece, workers, call_block, all);
            ASSERT_EQ(every.result, pieces_ok) << run_name(i, workers, 0);
            ASSERT_TRUE(same_bytes(sources[i], expected, every.list)) << "every read short";
            for (int call = 1;; ++call) {
                read_faults faults;
                faults.short_call = call;
                faulty_piece_run run = scan_in_pieces_with(sources[i], call_piece, workers, call_block, faults);
                ASSERT_EQ(run.result, pieces_ok) << run_name(i, workers, call);
                ASSERT_TRUE(same_bytes(sources[i], expected, run.list)) << run_name(i, workers, call);
                if (run.reads < call) break;
            }
        }
    }
}

// Another program cuts the file short just before each read in turn: the list is that of a
// prefix of the file, from the new end to the old one, never one with a hole; cut before the
// first read, exactly the new file's.
TEST(Pieces, FileCutShortAtEveryRead) {
    const std::vector<std::string>& sources = sources_by_call();
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const std::string& source = sources[i];
        std::vector<std::size_t> cuts = {source.size() / 2 + 5, std::size_t(0), std::size_t(100), source.size() / 3,
                                         source.size() - 40};
        if (by_call_sources == 1) cuts.resize(2);
        for (std::size_t cut_to : cuts) {
            const std::string cut = source.substr(0, cut_to);
            for (int workers : worker_counts) {
                for (int call = 1;; ++call) {
                    read_faults faults;
                    faults.change_call = call;
                    faults.changed = &cut;
                    faulty_piece_run run = scan_in_pieces_with(source, call_piece, workers, call_block, faults);
                    std::string how = run_name(i, workers, call) + ", cut to " + std::to_string(cut_to);
                    ASSERT_EQ(run.result, pieces_ok) << how;
                    std::size_t hi = call == 1 ? cut_to : source.size();
                    ASSERT_TRUE(list_of_a_prefix(source, cut_to, hi, run.list)) << how;
                    if (run.reads < call) break;
                }
            }
        }
    }
}

// Another program appends to the file just before each read in turn: the scan ends at an end
// of the file that it read, so the list is that of the old file or of the grown one, never one in
// between; of the grown one when no read had found the old end before the file grew.
TEST(Pieces, FileGrownAtEveryRead) {
    const std::vector<std::string>& sources = sources_by_call();
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const std::string& source = sources[i];
        const std::string old_list = model_list_file(source);
        for (const std::string& more : {std::string(" ftp://new.example/1 and http://new/2 "),
                                        repeated("b", 90) + " mms://after " + repeated("c http://c ", 30)}) {
            const std::string grown = source + more;
            const std::string new_list = model_list_file(grown);
            for (int workers : worker_counts) {
                for (int call = 1;; ++call) {
                    read_faults faults;
                    faults.change_call = call;
                    faults.changed = &grown;
                    faulty_piece_run run = scan_in_pieces_with(source, call_piece, workers, call_block, faults);
                    std::string how = run_name(i, workers, call) + ", grown by " + std::to_string(more.size());
                    ASSERT_EQ(run.result, pieces_ok) << how;
                    if (run.reads < call || (run.end_seen_before_change && run.list == old_list)) {
                        ASSERT_TRUE(same_bytes(source, old_list, run.list)) << how;
                    } else {
                        ASSERT_TRUE(same_bytes(grown, new_list, run.list)) << how;
                    }
                    if (run.reads < call) break;
                }
            }
        }
    }
}

// The list bytes of a piece's own bytes fit its buffer, at the densest a source can be
// ("tp:// " over and over: 9 list bytes for every 6): every write is the first thread's.
TEST(Pieces, DensestPiecesFitTheirBuffers) {
    const std::string source = repeated("tp:// ", 2000);
    for (std::size_t piece_size : {std::size_t(60), std::size_t(61), std::size_t(1000), std::size_t(4096)}) {
        for (int workers : {2, 4}) {
            piece_run run = scan_in_pieces_of(source, piece_size, workers);
            ASSERT_EQ(run.result, pieces_ok) << "pieces of " << piece_size;
            // Each piece's list bytes in one write: none outgrew its buffer.
            const std::size_t pieces = (source.size() + piece_size - 1) / piece_size;
            EXPECT_LE(run.writes, pieces) << "a piece's buffer overflowed, pieces of " << piece_size;
            ASSERT_TRUE(same_bytes(source, model_list_file(source), run.list)) << "pieces of " << piece_size;
        }
    }
}

// On many threads the pieces' list buffers share a fixed budget (8 MiB for ten buffers on eight
// threads): a piece of the densest text outgrows its share and writes in its turn, with the
// same list.
TEST(Pieces, ListBuffersShareABudgetOnManyThreads) {
    const std::string source = repeated("tp:// ", (3 << 20) / 6);
    piece_run run = scan_in_pieces_of(source, piece_bytes, 8, piece_block_bytes);
    ASSERT_EQ(run.result, pieces_ok);
    EXPECT_LE(run.largest_write, (std::size_t(8) << 20) / 10);
    ASSERT_TRUE(same_bytes(source, model_list_file(source), run.list));
}

}  // namespace
