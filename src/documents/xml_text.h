// The text a reader sees in an XML part of a document, as a stream: the character data of its
// paragraphs, runs joined, a line feed between paragraphs, character references and the five
// predefined entities decoded; the links its attributes hold, each on a line of its own after
// the paragraph they stand in; never markup, names, namespaces or the like.
#ifndef ZANPIKU_XML_TEXT_H
#define ZANPIKU_XML_TEXT_H

#include <cstddef>

#include "byte_source.h"

enum xml_reading {
    // An Office Open XML relationships part: the Target of each relationship whose TargetMode
    // is External; no text.
    xml_relationships,
    // An Office Open XML part: the text of w:t, a:t, shared strings and inline strings, field
    // codes, cell formulas and values; paragraphs (w:p, a:p), cells and strings end lines.
    xml_office,
    // OpenDocument, XHTML and the other XML of an EPUB: all character data but that of script
    // and style; every element but the inline ones (span, a, em and the like) ends a line.
    xml_markup,
};

// Whatever the part declares, no more than this: names are cut to their first 32 bytes (a name
// cut so matches nothing), and links wait for their paragraph's end in 64 KiB (where they
// fill it they go out where they stand, each whole).
struct xml_text {
    byte_source* from;
    xml_reading reading;
    unsigned char in[1 << 15];
    std::size_t at, have;
    bool ended;
    int state;
    int back;  // the state an entity returns to
    unsigned char name[32];
    std::size_t name_length;  // how much of the name stood there (may pass its 32 bytes)
    unsigned tag;             // what the element being opened is (a text, skipped, ends a line)
    unsigned char entity[12];
    std::size_t entity_length;
    unsigned char quote;
    std::size_t count;  // dashes, brackets or question marks seen, by state
    long long text_depth;  // text elements open (Office)
    long long skip_depth;  // script, style or fallback elements open
    bool value_wanted;     // the attribute value being read is a link
    bool value_is_mode;    // it is a TargetMode
    unsigned char mode[16];
    std::size_t mode_length;
    bool external;
    std::size_t tag_start;  // where this tag's links begin in pending
    unsigned char pending[1 << 16];
    std::size_t pending_length;
    std::size_t complete_length;  // of pending, the links whose values have ended
    std::size_t drained;          // of pending, given out so far
    std::size_t drain_end;        // ... up to here
    bool draining;
    bool direct;  // the link being read goes straight to the text (it filled the room alone)
};

void xml_text_begin(xml_text& x, byte_source& from, xml_reading reading);
// Reads text (a byte_source's read, on an xml_text); n is at least 64. -1 where the part's
// bytes cannot be had.
long long xml_text_read(void* x, unsigned char* buf, std::size_t n);

#endif
