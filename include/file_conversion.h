// Turning one source file into one list file beside it.
#ifndef ZANPIKU_FILE_CONVERSION_H
#define ZANPIKU_FILE_CONVERSION_H

#include <cstddef>

// Converts the file named in buf (size bytes); 0 for success, 1 for failure. buf is rewritten
// into the list's path (it keeps the source's when the source cannot be opened).
unsigned char convert_file(char* buf, std::size_t size);

#endif
