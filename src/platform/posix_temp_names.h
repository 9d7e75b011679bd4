// List files under a temporary name, where a file system has no unnamed files: the names, the
// machine that made them, the folder's lock, the clearing of leftovers, naming without replacing.
#ifndef ZANPIKU_POSIX_TEMP_NAMES_H
#define ZANPIKU_POSIX_TEMP_NAMES_H

#include <sys/types.h>

#include <string>

#include "platform.h"

// Creates a new, empty file, readable and writable by its owner alone, under a temporary name
// in the folder (a descriptor) that no other process can guess: ".zanpiku-" MACHINE "-" PID "-"
// RANDOM ".tmp". The name is removed on every path, by the handlers of the ending signals too,
// and the file holds a lock while it lives, so that a later run can tell a file whose writer
// was killed from one still being written; leftovers of such runs are cleared first. -1 when
// the folder takes no file.
int create_under_temporary_name(int folder);
// Whether fd is the file under a temporary name.
bool is_temporary_list(int fd);
// Gives it the name in the folder, never replacing anything.
naming_result name_temporary(int folder, const char* name);
// Removes the temporary name, when it still stands (before the file is closed).
void remove_temporary_name();

// This machine as temporary names carry it (see the .cpp file).
const std::string& machine_name();

// A new run in this process (the tests run many): no folder known, no temporary file.
void forget_temporary_state();

#endif
