// What the console files of the POSIX back end share: the locale as read at the start, the
// program's texts as the terminal shows them, and the terminal the key wait reads.
#ifndef ZANPIKU_POSIX_CONSOLE_H
#define ZANPIKU_POSIX_CONSOLE_H

#include <string>

#include "path_rules.h"
#include "shown_name.h"

// Reads the locale's code set (posix_locale.cpp): its lead bytes, and how texts and names go out.
void read_locale();
// Whether the program's texts go out in UTF-8 (any locale but a Shift_JIS one).
bool texts_in_utf8();
// What names shown on a terminal have escaped beyond the C0 controls.
control_set name_control_set();

// A code-page-932 text of the program as the terminal shows it (posix_text.cpp).
std::string terminal_text(const char* cp932);

// The terminal the key wait reads (/dev/tty), or -1 (posix_console.cpp).
int console_input_fd();

#endif
