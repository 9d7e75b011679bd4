// The run of the program: banner, one conversion per argument, the counts and the key wait.
#include "program_driver.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "console_texts.h"
#include "failure_line.h"
#include "file_conversion.h"
#include "platform.h"

namespace {

void print_count(console_text text, long long count) {
    char digits[24];
    int n = std::snprintf(digits, sizeof digits, "%lld", count);
    out_text(console_texts[text]);
    out_bytes(digits, static_cast<std::size_t>(n));
}

// The echo: a path as its own bytes, then LF.
void print_path_line(const char* path) {
    out_path(path);
    out_text("\n");
}

// The version line and the licence line, for --version.
void print_version() {
    const char* version = "zanpiku " ZANPIKU_VERSION "\n";
    out_bytes(version, std::strlen(version));
    out_bytes(licence_line, std::strlen(licence_line));
}

}  // namespace

int run_program(int argc, char** argv) {
    // A lone --help or --version is answered, and nothing else is done. "--" as the first
    // argument makes every argument after it a path, even "--help".
    if (argc == 2 && asks_for_help(argv[1])) {
        out_text(console_texts[help_text]);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        print_version();
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--") == 0) {
        --argc;
        ++argv;
    }
    out_text(console_texts[banner_text]);
    if (argc <= 1) {
        out_text(console_texts[drop_prompt_text]);
        wait_for_key();
        return 0;
    }
    std::vector<char> buf(path_buffer_size());
    long long successes = 0;
    long long failures = 0;
    for (int i = 1; i < argc; ++i) {
        if (!long_form(argv[i], buf.data(), buf.size())) {
            // Too long for the path buffer: echo it as given and report it, never cut it.
            print_path_line(argv[i]);
            print_failure(argv[i], open_failed_text);
            ++failures;
            continue;
        }
        print_path_line(buf.data());
        if (convert_file(buf.data(), buf.size()) == 0)
            ++successes;
        else
            ++failures;
    }
    if (successes > 0) print_count(success_count_text, successes);
    if (failures > 0) print_count(failure_count_text, failures);
    out_text("\n");
    if (failures > 0) wait_for_key();
    return failures > 0 ? 1 : 0;
}
