// Every text the program shows, as code-page-932 bytes: one table, and its UTF-8 twin.
#ifndef ZANPIKU_CONSOLE_TEXTS_H
#define ZANPIKU_CONSOLE_TEXTS_H

enum console_text {
    banner_text,         // the title and what the program does, then an empty line
    drop_prompt_text,    // asks for files when none was given
    success_count_text,  // "\n成功:" before the number of files converted
    failure_count_text,  // "\n失敗:" before the number of files that failed
    open_failed_text,    // after the path of a file that could not be opened or named
    read_failed_text,    // after the path of a source that could not be read
    write_failed_text,   // after the path of a list file that could not be written
    progress_reading_text,  // "読み込み中 " before the share read, on the progress line
    progress_found_text,    // "件)" after the number of addresses found so far
    help_text,              // the usage text that --help shows
    console_text_count
};

extern const char* const console_texts[console_text_count];
// The same texts in UTF-8, in the same order.
extern const char* const console_texts_utf8[console_text_count];

// What --version shows after "zanpiku VERSION": the licence line (ASCII).
extern const char* const licence_line;

#endif
