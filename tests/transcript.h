// What the program shows, in UTF-8, and the check that a run changed no earlier file.
#ifndef ZANPIKU_TRANSCRIPT_H
#define ZANPIKU_TRANSCRIPT_H

#include <map>
#include <string>

const std::string banner_utf8 =
    "***Zanpiku***\n"
    "アイコンにドロップされたファイルから\"ttp://\xEF\xBD\x9E\"などを抽出して\n"
    "同じフォルダにlstファイルを保存します。\n"
    "\n";
const std::string drop_prompt_utf8 = "アイコンにファイルをドロップしてください\n";
const std::string success_count_utf8 = "\n成功:";
const std::string failure_count_utf8 = "\n失敗:";
const std::string open_failed_utf8 = "のオープンに失敗\n";
const std::string read_failed_utf8 = "の読み込みに失敗\n";
const std::string write_failed_utf8 = "の書き込みに失敗\n";
const std::string progress_reading_utf8 = "読み込み中 ";
const std::string progress_found_utf8 = "件)";

// The transcript's pieces: a failure line for a path, and the two count lines.
inline std::string open_failed(const std::string& path) { return " " + path + open_failed_utf8; }
inline std::string successes(int n) { return success_count_utf8 + std::to_string(n); }
inline std::string failures(int n) { return failure_count_utf8 + std::to_string(n); }

// Checks that every file of before is in after unchanged, and that new files are list files.
void expect_only_new_lists(const std::map<std::string, std::string>& before,
                           const std::map<std::string, std::string>& after);

#endif
