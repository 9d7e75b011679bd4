// The benchmark corpora: dense HTML, sparse prose, and inputs built to be hard for the scanner.
#ifndef ZANPIKU_CORPUS_H
#define ZANPIKU_CORPUS_H

#include <string>

// The kinds, for usage texts.
const char corpus_kinds[] = "dense sparse t m ftp mmm cr slash long short utf16 utf16_sjis log";

// Fills out with total bytes of the named kind; false for an unknown kind.
// dense: HTML with Shift_JIS prose, CR LF lines and an address every few hundred bytes;
// sparse: prose with an address every 100 KB or so; t: only 't'; m: only 'm' (one run of
// 'm' as long as the file); ftp: "ftp:/" repeated;
// mmm: "mmm:" repeated; cr: only CR; long: one address as long as the file;
// short: "ftp://a " repeated (millions of short addresses); utf16: the dense text as UTF-16
// (little-endian, with its mark), total bytes of it; utf16_sjis: the same text in Shift_JIS
// (about half as many bytes); log: a web server's access log (a referring address on four
// lines in five), to be gzipped.
bool make_corpus(const std::string& kind, std::size_t total, std::string& out);

#endif
