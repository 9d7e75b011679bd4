// Splitting a Windows command line into arguments.
#ifndef ZANPIKU_COMMAND_LINE_H
#define ZANPIKU_COMMAND_LINE_H

#include <string>
#include <vector>

#include "path_rules.h"

// Splits line by the console's rules: blanks and tabs separate, double quotes group,
// a backslash before a double quote gives the quote, double-byte characters stay whole,
// wildcards stay as they are. The first element is the program's own path. Made for bytes in
// the ANSI code page (with its lead bytes) and for UTF-16, where no character has a second
// unit that could be read as a quote or backslash.
template <class Char>
std::vector<std::basic_string<Char>> split_command_line(const Char* line, const lead_byte_set& lead);

#endif
