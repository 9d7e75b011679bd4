# Writes a text file as Windows' Notepad shows it on every version: CR LF line ends and, with
# BOM ON, a UTF-8 byte-order mark. Markdown's backquotes are taken out.
# Usage: cmake -DIN=file -DOUT=file -DBOM=ON|OFF -P windows_text.cmake
file(READ "${IN}" text)
string(REPLACE "\r\n" "\n" text "${text}")
if(BOM)
  string(REPLACE "`" "" text "${text}")
  string(ASCII 239 187 191 bom)
  set(text "${bom}${text}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUT}" "${text}")
