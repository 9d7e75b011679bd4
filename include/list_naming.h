// A list file's name: base.lst, else the first free of base(2).lst to base(99).lst, by the
// naming table, and the search for one. Nothing here is printed: the conversion tells what came
// of it (file_conversion.cpp).
#ifndef ZANPIKU_LIST_NAMING_H
#define ZANPIKU_LIST_NAMING_H

#include <cstddef>
#include <string>

#include "path_rules.h"
#include "platform.h"

// Puts path and its NUL into buf (size bytes); false, with buf unchanged, when it does not fit.
bool fill_buffer(char* buf, std::size_t size, const std::string& path);

// Puts the candidate numbered number (2 to 99) into buf: the first name's base with the number
// in brackets. Every candidate is formed from the first name, so numbers never pile up. False,
// with buf unchanged, when it does not fit.
bool put_candidate(char* buf, std::size_t size, const path_parts& first, int number);

// What the name search found.
enum pick_result { name_free = 0, names_all_taken = 1, name_too_long = 2 };
// Searches base.lst, base(2).lst ... base(99).lst for the first name not taken, from the
// candidate numbered number in buf (1 for the plain name, whose parts are first). buf and
// number then hold that name, or the last one tried; blocked tells whether something that is
// not a readable file stands at the name found (the list cannot be made there).
pick_result pick_free_name(char* buf, std::size_t size, const path_parts& first, int& number, bool& blocked);

// After the name in buf (number number) was found taken when the list was to get it: gives the
// list the next candidates in turn until one is had, the last (99) is taken, or the next no
// longer fits (fits is false then). The naming's result: list_named with buf and number holding
// the name it got; else the last tried.
naming_result name_past_taken(os_file list, char* buf, std::size_t size, const path_parts& first, int& number,
                              bool& fits);

#endif
