// Names and texts on Windows: the program holds paths in UTF-8, the system takes UTF-16.
#ifndef ZANPIKU_WIN32_TEXT_H
#define ZANPIKU_WIN32_TEXT_H

#include <string>

// Bytes in a code page to UTF-16, and back: a character the code page lacks becomes '?', never a
// look-alike (UTF-8 lacks none).
std::wstring widen(const char* bytes, std::size_t n, unsigned code_page);
std::string narrow(const std::wstring& wide, unsigned code_page);

// WTF-8 (UTF-8 that also carries lone surrogates) to UTF-16 and back: every UTF-16 name, valid
// or not, comes back unchanged. A byte that begins no character becomes U+FFFD.
std::wstring to_wide(const std::string& utf8);
std::string to_utf8(const std::wstring& wide);

// The UTF-16 form of a path for the file calls: made absolute and given in the \\?\ form, so
// that the file opened is the very file named (Win32 would cut a trailing dot or blank from a
// name, and take "con.html" for the console) and every length Windows allows can be opened.
std::wstring system_path(const std::string& utf8);
// The same path as a full NT path (\??\C:\... or \??\UNC\server\share\...), as a rename by
// handle takes it.
std::wstring nt_path(const std::string& utf8);

#endif
