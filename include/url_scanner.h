// Scanning one source file to its list file, in one go or in pieces on every processor.
#ifndef ZANPIKU_URL_SCANNER_H
#define ZANPIKU_URL_SCANNER_H

#include "platform.h"

// How a whole scan ended.
enum scan_result { scan_ok = 0, scan_read_failed = 1, scan_write_failed = 2 };

// Reads source to its end of data and writes every address to list, one per line (CR LF),
// keeping progress (when given) up to date after each block. size: the source's size as it was
// opened (-1 when unknown); a read that comes short exactly there has met the end of the file,
// and no read is made to be told so.
struct progress_line;
scan_result scan_urls(os_file source, os_file list, progress_line* progress = nullptr, long long size = -1);

#endif
