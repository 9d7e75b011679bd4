// Splits a Windows command line into arguments, double-byte aware and without wildcards.
#include "command_line.h"

namespace {

// True when a double-byte character begins at line[i]: only ever in a code page with lead bytes.
bool double_byte_at(const char* line, std::size_t i, const lead_byte_set& lead) {
    return char_length(line, i, i + 2, lead) == 2;
}
bool double_byte_at(const wchar_t*, std::size_t, const lead_byte_set&) { return false; }

}  // namespace

template <class Char>
std::vector<std::basic_string<Char>> split_command_line(const Char* line, const lead_byte_set& lead) {
    std::vector<std::basic_string<Char>> args;
    std::size_t i = 0;
    for (;;) {
        while (line[i] == ' ' || line[i] == '\t') ++i;
        if (line[i] == '\0') return args;
        std::basic_string<Char> arg;
        bool quoted = false;
        while (line[i] != '\0' && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
            if (double_byte_at(line, i, lead)) {
                arg += line[i];
                arg += line[i + 1];
                i += 2;
            } else if (line[i] == '\\' && line[i + 1] == '"') {
                arg += '"';
                i += 2;
            } else if (line[i] == '"') {
                quoted = !quoted;
                ++i;
            } else {
                arg += line[i++];
            }
        }
        args.push_back(arg);
    }
}

template std::vector<std::string> split_command_line(const char*, const lead_byte_set&);
template std::vector<std::wstring> split_command_line(const wchar_t*, const lead_byte_set&);
