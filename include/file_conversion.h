// Turning one source file into one list file: the name search and the conversion itself.
#ifndef ZANPIKU_FILE_CONVERSION_H
#define ZANPIKU_FILE_CONVERSION_H

#include <cstddef>
#include <string>

#include "console_texts.h"
#include "path_rules.h"

// Puts path and its NUL into buf (size bytes); false, with buf unchanged, when it does not fit.
bool fill_buffer(char* buf, std::size_t size, const std::string& path);

// What the name search found.
enum pick_result { name_free = 0, names_all_taken = 1, name_too_long = 2 };
// Searches base.lst, base(2).lst ... base(99).lst for the first name not taken, from the
// candidate numbered number in buf (1 for the plain name, whose parts are first). buf and
// number then hold that name, or the last one tried; blocked tells whether something that is
// not a readable file stands at the name found (the list cannot be made there).
pick_result pick_free_name(char* buf, std::size_t size, const path_parts& first, int& number, bool& blocked);

// The line that reports a file that failed: a blank, the path, the words, LF.
void print_failure(const char* path, console_text words);

// Converts the file named in buf (size bytes); 0 for success, 1 for failure.
unsigned char convert_file(char* buf, std::size_t size);

#endif
