// The line that reports a file that failed.
#ifndef ZANPIKU_FAILURE_LINE_H
#define ZANPIKU_FAILURE_LINE_H

#include "console_texts.h"

// A blank, the path, the words, LF.
void print_failure(const char* path, console_text words);

#endif
