# Writes a text file as Windows' Notepad shows it on every version: CR LF line ends.
# Usage: cmake -DIN=file -DOUT=file -P windows_text.cmake
file(READ "${IN}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUT}" "${text}")
