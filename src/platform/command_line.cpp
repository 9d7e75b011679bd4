// Splits a Windows command line into arguments, double-byte aware and without wildcards.
#include "command_line.h"

std::vector<std::string> split_command_line(const char* line, const lead_byte_set& lead) {
    std::vector<std::string> args;
    std::size_t i = 0;
    for (;;) {
        while (line[i] == ' ' || line[i] == '\t') ++i;
        if (line[i] == '\0') return args;
        std::string arg;
        bool quoted = false;
        while (line[i] != '\0' && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
            unsigned char c = static_cast<unsigned char>(line[i]);
            unsigned char next = static_cast<unsigned char>(line[i + 1]);
            if (char_length(line, i, i + 2, lead) == 2) {
                arg += line[i];
                arg += line[i + 1];
                i += 2;
            } else if (c == '\\' && next == '"') {
                arg += '"';
                i += 2;
            } else if (c == '"') {
                quoted = !quoted;
                ++i;
            } else {
                arg += line[i++];
            }
        }
        args.push_back(arg);
    }
}
