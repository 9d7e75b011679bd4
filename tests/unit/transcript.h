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
const std::string help_utf8 =
    "使い方: zanpiku [--] ファイル...\n"
    "ファイルの中から ftp://、http://（ttp://）、mms:// で始まるアドレスを取り出し、\n"
    "見つけた順に一行に一件ずつ、元のファイルと同じフォルダーのリストファイルに\n"
    "書き出します。https:// で始まるアドレスは見つけません（探すのは ftp://、tp://、\n"
    "mms:// の 3 つで、https:// の末尾の tps:// はそのどれでもないためです）。\n"
    "\n"
    "・引数はすべて変換するファイルのパスです。ただし引数が --help（Windows では /?\n"
    "  も）か --version の一つだけのときは説明かバージョンを表示し、最初の引数が --\n"
    "  のときはそのあとをすべてファイルとみなします。--help という名前のファイルは\n"
    "  -- --help や ./--help のように指定してください。\n"
    "・リストファイルの名前は、元のファイル名の拡張子を lst に替えたものです。\n"
    "  その名前がふさがっていれば page(2).lst\xEF\xBD\x9E" "page(99).lst のうち最初に空いている\n"
    "  名前を使い、既存のファイルを上書きすることはありません。\n"
    "・失敗したファイルがあるとき、またはファイルを指定しなかったときは、最後に\n"
    "  キー入力を待ちます（待っている間は何も表示しません）。何かキーを押すと\n"
    "  終わります。Linux では、出力をリダイレクトしていても端末のキーを待ちます。\n"
    "・終了コードは、すべて成功したとき（ファイルの指定がないときも）0、失敗した\n"
    "  ファイルがあれば 1 です。\n"
    "\n"
    "  --help     この説明を表示します（Windows では /? も使えます）\n"
    "  --version  バージョンを表示します\n"
    "\n"
    "詳しくは man zanpiku（Windows では readme.txt）を見てください。\n";
// What --version shows (the version is the project's).
const std::string version_text = std::string("zanpiku ") + ZANPIKU_VERSION + "\n" +
                                 "Copyright (c) 2026 Zanpiku developers. MIT License.\n";

// The transcript's pieces: a failure line for a path, and the two count lines.
inline std::string open_failed(const std::string& path) { return " " + path + open_failed_utf8; }
inline std::string successes(int n) { return success_count_utf8 + std::to_string(n); }
inline std::string failures(int n) { return failure_count_utf8 + std::to_string(n); }

// Checks that every file of before is in after unchanged, and that new files are list files.
void expect_only_new_lists(const std::map<std::string, std::string>& before,
                           const std::map<std::string, std::string>& after);

#endif
