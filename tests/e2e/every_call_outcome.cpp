// The outcome check shared by the every-call tests of the POSIX and the Win32 back end.
#include "every_call_outcome.h"

#include <gtest/gtest.h>

#include "scan_model.h"
#include "test_support.h"
#include "transcript.h"

// Builds scenarios whose expected list comes from the model, then judges a finished run against
// them. The check walks the output once from the banner to the counts, and strikes each file it
// can account for off its own copy of the folder. What the folder shows decides whether a source
// counts as converted, and the output and exit status must then agree. Whatever is left in the
// copy at the end is an error, unless it is a temporary file the rules allow.
every_call_scenario make_scenario(const char* what, std::string source, const char* taken, bool no_unnamed_files) {
    // The model has to read the source before the return statement moves it away.
    std::string list = model_list_of_file(source);
    return {what, std::move(source), taken, no_unnamed_files, std::move(list)};
}

every_call_scenario gzip_scenario(const char* what, const std::string& first_text, const std::string& second_text) {
    // The directory entry "a/" has no text, so it adds nothing to the expected list.
    std::string source = gzip_member(first_text) + gzip_member(tar_archive({{"a/", ""}, {"a/b.txt", second_text}}));
    std::string list = model_list_file(first_text) + model_list_file(second_text);
    return {what, std::move(source), nullptr, false, std::move(list)};
}

every_call_scenario zip_scenario(const char* what, const std::string& first_text, const std::string& second_text) {
    const std::string inner = zip_archive({{"c.txt", second_text}}, zip_streamed);
    std::string source = zip_archive({{"a.txt", first_text}, {"b.txt", second_text, false}, {"c.zip", inner}});
    // The second text counts twice, once for b.txt and once for c.txt inside c.zip, in the order
    // of the archive's members.
    std::string list = model_list_file(first_text) + model_list_file(second_text) + model_list_file(second_text);
    return {what, std::move(source), nullptr, false, std::move(list)};
}

std::string spaced_addresses(std::size_t bytes, std::size_t spacing) {
    std::string s;
    // The number in each address is the offset where its row starts, so no two are alike. Whole
    // rows are added, so the result may run past `bytes` by part of a row.
    while (s.size() < bytes) {
        s += "<a href=\"http://host.example/" + std::to_string(s.size()) + "\">x</a>\r\n";
        // A first row without padding is 40 bytes, so a spacing of 4000 adds 3960 letters. The
        // test keeps a spacing under 40 from wrapping round to a huge unsigned count.
        s += std::string(spacing > 40 ? spacing - 40 : 0, 'w') + "\n";
    }
    return s;
}

std::string call_trace(const every_call_scenario& s, long fail_at, const char* call_name, const char* how) {
    return std::string(s.what) + ": call " + std::to_string(fail_at) +
           (call_name != nullptr ? std::string(" (") + call_name + ")" : std::string()) + how;
}

namespace {

// What a run may print for a file that failed: one line naming the file or one of its list
// names, with one of the three failure words.
bool failure_line_allowed(const std::string& line, const std::string& shown_dir, char sep, const std::string& name,
                          const std::string& base) {
    for (const std::string& who : {name, base + ".lst", base + "(2).lst", base + "(3).lst"})
        for (const std::string& words : {open_failed_utf8, read_failed_utf8, write_failed_utf8})
            if (line == " " + shown_dir + sep + who + to_cp932(words)) return true;
    return false;
}

}  // namespace

void check_every_call_outcome(const every_call_scenario& s, const std::string& shown_dir, char sep,
                              const folder_files& before, folder_files after, const std::string& out, int status,
                              outcome_rules rules) {
    struct file_outcome {
        std::string name, base, list;
        int first_number;  // the list's plain name is taken up to this number
    };
    // The order must be that of the program's arguments, since the output is read in step with it.
    const file_outcome files[] = {{"page.txt", "page", s.list, s.taken != nullptr ? 2 : 1},
                                  {good_name, "good", "mms://fine\r\n", 1}};
    std::string expected = to_cp932(banner_utf8);
    std::size_t at = expected.size();
    if (out.compare(0, at, expected) != 0) {
        ADD_FAILURE() << "the banner is not first:\n" << hex_dump(out);
        return;
    }
    int good = 0, bad = 0;
    for (const file_outcome& f : files) {
        const std::string echo = shown_dir + sep + f.name + "\n";
        if (out.compare(at, echo.size(), echo) != 0) {
            ADD_FAILURE() << "no echo of " << f.name << ":\n" << hex_dump(out);
            return;
        }
        at += echo.size();
        // Its list: under the first free name, or the one after where a probe failed.
        std::string list_name;
        // With page.lst taken and a failed probe allowed, this tries page(2).lst, then
        // page(3).lst.
        for (int n = f.first_number; n <= f.first_number + (rules.next_name_may_be_used ? 1 : 0); ++n) {
            std::string candidate = f.base + (n == 1 ? std::string() : "(" + std::to_string(n) + ")") + ".lst";
            if (after.count(candidate) != 0 && before.count(candidate) == 0) {
                list_name = candidate;
                break;
            }
        }
        if (!list_name.empty()) {
            ++good;
            EXPECT_TRUE(after[list_name] == f.list) << list_name << " is not whole:\n" << hex_dump(after[list_name]);
            after.erase(list_name);
            // A converted file prints nothing after its echo, so `at` stays put and a stray line
            // fails the next comparison.
            continue;
        }
        ++bad;
        EXPECT_FALSE(rules.must_succeed) << f.name << " was not converted";
        std::size_t end = out.find('\n', at);
        std::string line = end == std::string::npos ? out.substr(at) : out.substr(at, end + 1 - at);
        EXPECT_TRUE(failure_line_allowed(line, shown_dir, sep, f.name, f.base)) << f.name << " failed without its line:\n"
                                                                              << hex_dump(out);
        at += line.size();
    }
    std::string counts;
    if (good > 0) counts += successes(good);
    if (bad > 0) counts += failures(bad);
    // A count of zero has no line. The comparison runs to the end of the output, so extra text
    // fails too.
    EXPECT_BYTES("", to_cp932(counts + "\n"), out.substr(at));
    EXPECT_EQ(bad > 0 ? 1 : 0, status);
    // Nothing else: what was there stays as it was; a temporary file may stay only where
    // removing it failed.
    for (const auto& entry : before) {
        EXPECT_TRUE(after.count(entry.first) && after[entry.first] == entry.second) << entry.first << " changed";
        after.erase(entry.first);
    }
    // A list under an unexpected name was never struck off, so it is caught here.
    for (const auto& entry : after) {
        bool temporary = entry.first.compare(0, 9, ".zanpiku-") == 0;
        EXPECT_TRUE(temporary && rules.temporary_may_stay) << "left in the folder: " << entry.first;
    }
}
