// How a name is shown on a terminal or console: as its own bytes, but for the characters that
// would drive the terminal or hide what the name says, which are shown visibly.
#ifndef ZANPIKU_SHOWN_NAME_H
#define ZANPIKU_SHOWN_NAME_H

#include <string>

#include "path_rules.h"

// How such characters are shown: each of their bytes as '\' and three octal digits, with a
// backslash of the name itself doubled so that nothing reads two ways (POSIX, where a name may
// hold a backslash); or each as one '?' (Windows, where no name holds '?' and '\' separates).
enum name_escape { escape_octal, escape_question_mark };

// The name as shown: every control character (below 0x20, and 0x7F) is escaped; in a UTF-8
// session also the C1 controls (U+0080 to U+009F) and the invisible direction embeddings,
// overrides and isolates (U+202A to U+202E, U+2066 to U+2069). Double-byte characters of the
// lead-byte set pass whole.
std::string shown_name(const char* name, const lead_byte_set& lead, bool utf8, name_escape style);

#endif
