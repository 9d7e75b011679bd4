// Turning one source file into one list file: path splitting, naming and the conversion itself.
#ifndef ZANPIKU_FILE_CONVERSION_H
#define ZANPIKU_FILE_CONVERSION_H

#include <cstddef>

#include "platform.h"

// Part buffers are large enough for any part of any path buffer, so nothing is ever cut.
const std::size_t path_part_size = 4096;

struct path_parts {
    char drive[3];
    char dir[path_part_size];
    char base[path_part_size];
    char ext[path_part_size];
};

// Takes path apart into drive, directory, base name and extension, double-byte aware.
// At most path_part_size - 1 bytes of path are looked at.
void split_path(const char* path, path_parts& parts, const lead_byte_set& lead);
// Joins the four parts into out (size bytes), inserting separator after a directory that
// lacks one. out may be the path that was split. False, with out unchanged, when the whole
// path does not fit.
bool merge_path(char* out, std::size_t size, const char* drive, const char* dir, const char* base,
                const char* ext, char separator, const lead_byte_set& lead);

// Replaces the extension of the path in buf (size bytes) by ext (given without its dot).
// False, with buf unchanged, when the new path does not fit.
bool change_extension(char* buf, std::size_t size, const char* ext);

// What the name search found.
enum pick_result { name_free = 0, names_all_taken = 1, name_too_long = 2 };
// Searches base.lst, base(2).lst ... base(99).lst for the first name not taken.
pick_result pick_free_name(char* buf, std::size_t size);

// The line that reports a file that failed: a blank, the path, one of the words below, LF.
extern const char open_failed_text[];
extern const char read_failed_text[];
extern const char write_failed_text[];
void print_failure(const char* path, const char* words);

// Converts the file named in buf (size bytes); 0 for success, 1 for failure.
unsigned char convert_file(char* buf, std::size_t size);

#endif
