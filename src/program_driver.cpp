// The run of the program: banner, one conversion per argument, the counts and the key wait.
#include "program_driver.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "file_conversion.h"
#include "platform.h"

namespace {

// "***Zanpiku***", "アイコンにドロップされたファイルから"ttp://～"などを抽出して",
// "同じフォルダにlstファイルを保存します。" and an empty line.
const char banner_text[] =
    "***Zanpiku***\n"
    "\x83\x41\x83\x43\x83\x52\x83\x93\x82\xc9\x83\x68\x83\x8d\x83\x62\x83\x76\x82\xb3\x82\xea"
    "\x82\xbd\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xa9\x82\xe7\"ttp://\x81\x60\"\x82\xc8\x82\xc7"
    "\x82\xf0\x92\x8a\x8f\x6f\x82\xb5\x82\xc4\n"
    "\x93\xaf\x82\xb6\x83\x74\x83\x48\x83\x8b\x83\x5f\x82\xc9lst\x83\x74\x83\x40\x83\x43\x83\x8b"
    "\x82\xf0\x95\xdb\x91\xb6\x82\xb5\x82\xdc\x82\xb7\x81\x42\n"
    "\n";
// "アイコンにファイルをドロップしてください\n"
const char drop_prompt_text[] =
    "\x83\x41\x83\x43\x83\x52\x83\x93\x82\xc9\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xf0\x83\x68"
    "\x83\x8d\x83\x62\x83\x76\x82\xb5\x82\xc4\x82\xad\x82\xbe\x82\xb3\x82\xa2\n";
// "\n成功:" and "\n失敗:", each followed by its count.
const char success_text[] = "\n\x90\xac\x8c\xf7:";
const char failure_text[] = "\n\x8e\xb8\x94\x73:";

void print_count(const char* text, long long count) {
    char digits[24];
    int n = std::snprintf(digits, sizeof digits, "%lld", count);
    out_text(text);
    out_bytes(digits, static_cast<std::size_t>(n));
}

// The echo: a path as its own bytes, then LF.
void print_path_line(const char* path) {
    out_bytes(path, std::strlen(path));
    out_text("\n");
}

}  // namespace

int run_program(int argc, char** argv) {
    out_text(banner_text);
    if (argc <= 1) {
        out_text(drop_prompt_text);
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
    if (successes > 0) print_count(success_text, successes);
    if (failures > 0) print_count(failure_text, failures);
    out_text("\n");
    if (failures > 0) wait_for_key();
    return failures > 0 ? 1 : 0;
}
