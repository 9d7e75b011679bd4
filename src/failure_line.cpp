// The line that reports a file that failed: " PATH" and the words.
#include "failure_line.h"

#include "platform.h"

void print_failure(const char* path, console_text words) {
    out_bytes(" ", 1);
    out_path(path);
    out_text(console_texts[words]);
}
