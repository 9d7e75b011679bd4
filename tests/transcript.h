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
inline std::string open_failed(const std::string& path) { return " " + path + "のオープンに失敗\n"; }
inline std::string successes(int n) { return "\n成功:" + std::to_string(n); }
inline std::string failures(int n) { return "\n失敗:" + std::to_string(n); }

// Checks that every file of before is in after unchanged, and that new files are list files.
void expect_only_new_lists(const std::map<std::string, std::string>& before,
                           const std::map<std::string, std::string>& after);

#endif
