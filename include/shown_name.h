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

// Which characters beyond the C0 controls and DEL a terminal may act on. utf8_controls: the
// terminal reads UTF-8 (it shows the program's texts in UTF-8), so the C1 controls U+0080 to
// U+009F, the invisible direction marks, embeddings, overrides and isolates (U+061C, U+200E,
// U+200F, U+202A to U+202E, U+2066 to U+2069) and the line and paragraph separators (U+2028,
// U+2029) are escaped. utf8_and_raw_c1: besides, a byte 0x80 to 0x9F that is no part of a
// well-formed UTF-8 character is escaped, for a terminal that reads eight-bit controls (a
// single-byte locale). c0_only: a double-byte locale whose terminal reads its own code set.
enum control_set { c0_only, utf8_controls, utf8_and_raw_c1 };

// The name as shown: every control character (below 0x20, and 0x7F) is escaped, and the
// characters of the control set. Double-byte characters of the lead-byte set pass whole.
std::string shown_name(const char* name, const lead_byte_set& lead, control_set controls, name_escape style);

#endif
