// Taking the text a reader sees out of XML as it streams past: a tokenizer of one state per
// place in the markup (text, tag, attribute, comment, CDATA, declaration), a byte at a time.
#include "xml_text.h"

#include <cstring>

namespace {

enum state {
    in_text,
    tag_open,
    start_name,
    in_tag,
    empty_slash,
    attribute_name,
    after_attribute_name,
    after_equals,
    attribute_value,
    end_name,
    bang,
    bang_dash,
    cdata_open,
    in_comment,
    in_cdata,
    in_instruction,
    in_declaration,
    in_entity,
};

// What an element is, by its local name.
const unsigned text_element = 1, skipped_element = 2, line_element = 4;

bool space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The part of a name (length bytes as it stood: more than the 32 there is room for is a name
// cut) after its last colon, its prefix dropped; empty where the name was cut.
void local_part(const unsigned char* name, std::size_t length, const unsigned char*& p, std::size_t& n) {
    n = length > sizeof(xml_text::name) ? 0 : length;
    p = name;
    for (std::size_t i = n; i-- > 0;)
        if (name[i] == ':') {
            p = name + i + 1;
            n = n - i - 1;
            break;
        }
}

void local_name(const xml_text& x, const unsigned char*& p, std::size_t& n) { local_part(x.name, x.name_length, p, n); }

unsigned char lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

// A word of a list, with its length, so that a name is told from most words by its length.
struct word {
    const char* text;
    std::size_t length;
};
#define WORD(w) \
    word { w, sizeof w - 1 }

bool named(const unsigned char* p, std::size_t n, const word& w, bool fold) {
    if (n != w.length || n == 0) return false;
    for (std::size_t i = 0; i < n; ++i)
        if ((fold ? lower(p[i]) : p[i]) != static_cast<unsigned char>(w.text[i])) return false;
    return true;
}

template <std::size_t N>
bool named_one_of(const unsigned char* p, std::size_t n, const word (&words)[N], bool fold) {
    for (const word& w : words)
        if (named(p, n, w, fold)) return true;
    return false;
}

// Office Open XML (office_kind below): the elements whose character data is text (w:t, a:t,
// a shared string's t, field codes, cell formulas and values), those that end a line
// (paragraphs, cells, strings, breaks and tabs, and formulas and values, so that a cell's two
// stay apart), and the fallback that repeats what the element before it holds.
// Markup: the inline elements, which join the text around them; every other element ends a line.
const word markup_inline[] = {
    WORD("span"), WORD("a"), WORD("b"), WORD("i"), WORD("u"), WORD("em"), WORD("strong"), WORD("code"), WORD("tt"),
    WORD("small"), WORD("big"), WORD("sub"), WORD("sup"), WORD("font"), WORD("abbr"), WORD("acronym"), WORD("cite"),
    WORD("q"), WORD("var"), WORD("kbd"), WORD("samp"), WORD("mark"), WORD("bdi"), WORD("bdo"), WORD("ins"), WORD("del"),
    WORD("wbr"), WORD("nobr"), WORD("ruby"), WORD("rb"), WORD("bookmark"), WORD("bookmark-start"), WORD("bookmark-end"),
    WORD("reference-mark"), WORD("reference-mark-start"), WORD("reference-mark-end"), WORD("soft-page-break"),
    WORD("change-start"), WORD("change-end"), WORD("change"), WORD("meta")};
const word markup_skipped[] = {WORD("script"), WORD("style")};
const word href = WORD("href");
const word target = WORD("Target");
const word target_mode = WORD("TargetMode");

// What an Office element is, told by its length first (most names are none of these).
unsigned office_kind(const unsigned char* p, std::size_t n) {
    auto is = [&](const char* w) { return std::memcmp(p, w, n) == 0; };
    switch (n) {
        case 1:
            if (*p == 't') return text_element;
            if (*p == 'f' || *p == 'v') return text_element | line_element;
            return *p == 'p' || *p == 'c' ? line_element : 0;
        case 2:
            return is("si") || is("is") || is("tc") || is("tr") || is("br") || is("cr") ? line_element : 0;
        case 3:
            return is("tab") ? line_element : 0;
        case 8:
            return is("Fallback") ? skipped_element | line_element : 0;
        case 9:
            return is("instrText") ? text_element : 0;
        case 11:
            return is("txbxContent") ? line_element : 0;
        default:
            return 0;
    }
}

// What an element of this name (length bytes, up to 33: more than the 32 there is room for is
// a name cut, which matches nothing) is in this reading.
unsigned kind_of_name(xml_reading reading, const unsigned char* name, std::size_t length) {
    const unsigned char* p;
    std::size_t n;
    local_part(name, length, p, n);
    if (reading == xml_office) return office_kind(p, n);
    if (reading == xml_markup) {
        if (named_one_of(p, n, markup_skipped, true)) return skipped_element | line_element;
        return named_one_of(p, n, markup_inline, true) ? 0 : line_element;
    }
    return 0;
}

unsigned element_kind(const xml_text& x) { return kind_of_name(x.reading, x.name, x.name_length); }

bool emitting(const xml_text& x) {
    if (x.skip_depth > 0) return false;
    if (x.reading == xml_office) return x.text_depth > 0;
    return x.reading == xml_markup;
}

// Where the text goes: the caller's block, with room left for what one input byte can give.
struct output {
    unsigned char* buf;
    std::size_t n;
    std::size_t k;
};

void put(output& o, unsigned char c) { o.buf[o.k++] = c; }

// A line ends: the links waiting for it go out after it, each on its line.
void end_line(xml_text& x, output& o) {
    put(o, '\n');
    if (x.pending_length > 0) {
        x.draining = true;
        x.drained = 0;
        x.drain_end = x.pending_length;
    }
}

void value_byte(xml_text& x, output& o, unsigned char c) {
    if (x.value_wanted) {
        if (x.direct) put(o, c);
        else x.pending[x.pending_length++] = c;
    } else if (x.value_is_mode) {
        if (x.mode_length < sizeof x.mode) x.mode[x.mode_length++] = c;
        else x.mode_length = sizeof x.mode + 1;
    }
}

// A decoded byte goes where the entity stood: the text, or the attribute's value.
void entity_byte(xml_text& x, output& o, unsigned char c) {
    if (x.back == in_text) put(o, c);
    else value_byte(x, o, c);
}

// The character an entity names, or -1 for one it does not (or one XML does not allow).
long entity_character(const unsigned char* e, std::size_t n) {
    if (named(e, n, WORD("amp"), false)) return '&';
    if (named(e, n, WORD("lt"), false)) return '<';
    if (named(e, n, WORD("gt"), false)) return '>';
    if (named(e, n, WORD("quot"), false)) return '"';
    if (named(e, n, WORD("apos"), false)) return '\'';
    if (n < 2 || e[0] != '#') return -1;
    const bool hex = e[1] == 'x';
    std::size_t i = hex ? 2 : 1;
    if (i == n) return -1;
    long v = 0;
    for (; i < n; ++i) {
        const unsigned char c = e[i];
        int d = c >= '0' && c <= '9' ? c - '0' : !hex ? -1 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) return -1;
        v = v * (hex ? 16 : 10) + d;
        if (v > 0x10FFFF) return -1;
    }
    const bool allowed = v == 0x9 || v == 0xA || v == 0xD || (v >= 0x20 && v <= 0xD7FF) || (v >= 0xE000 && v <= 0xFFFD) || v >= 0x10000;
    return allowed ? v : -1;
}

// Ends an entity at c (its ';' or what cuts it short): its character in UTF-8, or its bytes as
// they stood. True where c was its end; false where c is still to be read.
bool end_entity(xml_text& x, output& o, unsigned char c) {
    const long v = c == ';' ? entity_character(x.entity, x.entity_length) : -1;
    x.state = x.back;
    if (v < 0) {
        entity_byte(x, o, '&');
        for (std::size_t i = 0; i < x.entity_length; ++i) entity_byte(x, o, x.entity[i]);
        if (c != ';') return false;
        entity_byte(x, o, ';');
        return true;
    }
    if (v < 0x80) {
        entity_byte(x, o, static_cast<unsigned char>(v));
    } else if (v < 0x800) {
        entity_byte(x, o, static_cast<unsigned char>(0xC0 | v >> 6));
        entity_byte(x, o, static_cast<unsigned char>(0x80 | (v & 0x3F)));
    } else if (v < 0x10000) {
        entity_byte(x, o, static_cast<unsigned char>(0xE0 | v >> 12));
        entity_byte(x, o, static_cast<unsigned char>(0x80 | (v >> 6 & 0x3F)));
        entity_byte(x, o, static_cast<unsigned char>(0x80 | (v & 0x3F)));
    } else {
        entity_byte(x, o, static_cast<unsigned char>(0xF0 | v >> 18));
        entity_byte(x, o, static_cast<unsigned char>(0x80 | (v >> 12 & 0x3F)));
        entity_byte(x, o, static_cast<unsigned char>(0x80 | (v >> 6 & 0x3F)));
        entity_byte(x, o, static_cast<unsigned char>(0x80 | (v & 0x3F)));
    }
    return true;
}


void name_bytes(xml_text& x, const unsigned char* p, std::size_t n) {
    if (x.name_length < sizeof x.name) {
        const std::size_t k = sizeof x.name - x.name_length < n ? sizeof x.name - x.name_length : n;
        std::memcpy(x.name + x.name_length, p, k);
    }
    x.name_length = x.name_length + n > sizeof x.name ? sizeof x.name + 1 : x.name_length + n;
}

// Whether an attribute's value is read: a link (href; in relationships, a Target), or a
// relationship's TargetMode. Nothing is read inside a skipped element.
bool attribute_matters(const xml_text& x, const unsigned char* p, std::size_t n) {
    // href, Target and TargetMode: most names are none of their lengths.
    if (x.skip_depth > 0 || (n != 4 && n != 6 && n != 10)) return false;
    if (x.reading == xml_relationships) return named(p, n, target, false) || named(p, n, target_mode, false);
    return named(p, n, href, x.reading == xml_markup);
}

// An attribute's name is read: whether its value is a link, or a relationship's mode.
void begin_value(xml_text& x) {
    const unsigned char* p;
    std::size_t n;
    local_name(x, p, n);
    x.value_is_mode = x.reading == xml_relationships && x.skip_depth == 0 && named(p, n, target_mode, false);
    x.value_wanted = !x.value_is_mode && attribute_matters(x, p, n);
    x.mode_length = 0;
}

void end_value(xml_text& x, output& o) {
    if (x.value_wanted && x.direct) {
        put(o, '\n');
        x.direct = false;
    } else if (x.value_wanted) {
        x.pending[x.pending_length++] = '\n';
        x.complete_length = x.pending_length;
    }
    if (x.value_is_mode) x.external = x.mode_length == 8 && std::memcmp(x.mode, "External", 8) == 0;
    x.value_wanted = false;
    x.value_is_mode = false;
}

// The links of the tag being read are none.
void drop_tag_links(xml_text& x) {
    if (x.pending_length > x.tag_start) x.pending_length = x.tag_start;
    if (x.complete_length > x.pending_length) x.complete_length = x.pending_length;
}

// A start tag ends (with /> where empty).
void finish_start_tag(xml_text& x, output& o, bool empty) {
    x.state = in_text;
    if (x.reading == xml_relationships) {
        // A relationship inside the package: its target is a part, no link.
        if (!x.external) drop_tag_links(x);
        end_line(x, o);
        return;
    }
    if (!empty && (x.tag & text_element)) ++x.text_depth;
    if (!empty && (x.tag & skipped_element)) ++x.skip_depth;
    if (x.tag & line_element) end_line(x, o);
}

void finish_end_tag_of(xml_text& x, output& o, unsigned kind) {
    x.state = in_text;
    if ((kind & text_element) && x.text_depth > 0) --x.text_depth;
    if ((kind & skipped_element) && x.skip_depth > 0) --x.skip_depth;
    if (kind & line_element) end_line(x, o);
}

void finish_end_tag(xml_text& x, output& o) { finish_end_tag_of(x, o, element_kind(x)); }

// Reads one byte c; false where c is still to be read (in the state it led to).
bool step(xml_text& x, output& o, unsigned char c) {
    switch (x.state) {
        case in_text:
            if (c == '<') {
                x.state = tag_open;
            } else if (emitting(x)) {
                if (c == '&') {
                    x.state = in_entity;
                    x.back = in_text;
                    x.entity_length = 0;
                } else {
                    put(o, c);
                }
            }
            return true;
        case tag_open:
            x.name_length = 0;
            x.count = 0;
            if (c == '/') {
                x.state = end_name;
            } else if (c == '!') {
                x.state = bang;
            } else if (c == '?') {
                x.state = in_instruction;
            } else {
                x.state = start_name;
                x.tag_start = x.pending_length;
                x.external = false;
                return false;
            }
            return true;
        case start_name:
            if (!space(c) && c != '/' && c != '>') {
                name_bytes(x, &c, 1);
                return true;
            }
            x.tag = element_kind(x);
            x.state = in_tag;
            return false;
        case in_tag:
            if (space(c)) return true;
            if (c == '>') {
                finish_start_tag(x, o, false);
            } else if (c == '/') {
                x.state = empty_slash;
            } else {
                x.name_length = 0;
                x.state = attribute_name;
                return false;
            }
            return true;
        case empty_slash:
            if (c == '>') {
                finish_start_tag(x, o, true);
                return true;
            }
            x.state = in_tag;
            return false;
        case attribute_name:
            if (c == '=' || space(c) || c == '>' || c == '/') {
                x.state = c == '=' ? after_equals : after_attribute_name;
                if (c == '=') begin_value(x);
                return c == '=' || space(c);
            }
            name_bytes(x, &c, 1);
            return true;
        case after_attribute_name:
            if (space(c)) return true;
            if (c == '=') {
                begin_value(x);
                x.state = after_equals;
                return true;
            }
            x.state = in_tag;  // an attribute with no value
            return false;
        case after_equals:
            if (space(c)) return true;
            x.state = attribute_value;
            x.quote = c == '"' || c == '\'' ? c : 0;
            return x.quote != 0;
        case attribute_value:
            if (c == x.quote || (x.quote == 0 && (space(c) || c == '>'))) {
                end_value(x, o);
                x.state = in_tag;
                return x.quote != 0;
            }
            if (c == '&') {
                x.state = in_entity;
                x.back = attribute_value;
                x.entity_length = 0;
            } else {
                value_byte(x, o, c);
            }
            return true;
        case end_name:
            if (c == '>') finish_end_tag(x, o);
            else if (!space(c)) name_bytes(x, &c, 1);
            return true;
        case bang:
            if (c == '-') {
                x.state = bang_dash;
            } else if (c == '[') {
                x.state = cdata_open;
                x.count = 0;
            } else {
                x.state = in_declaration;
                x.count = 0;
                return false;
            }
            return true;
        case bang_dash:
            x.state = c == '-' ? in_comment : in_declaration;
            x.count = 0;
            return c == '-';
        case cdata_open:
            if (c == static_cast<unsigned char>("CDATA["[x.count])) {
                if (++x.count == 6) {
                    x.state = in_cdata;
                    x.count = 0;
                }
                return true;
            }
            x.state = in_declaration;
            x.count = 0;
            return false;
        case in_comment:
            if (c == '>' && x.count >= 2) x.state = in_text;
            x.count = c == '-' ? x.count + 1 : 0;
            return true;
        case in_cdata:
            // The text of a CDATA section stands as it is; "]]>" ends it.
            if (c == ']') {
                if (x.count == 2) {
                    if (emitting(x)) put(o, ']');
                } else {
                    ++x.count;
                }
                return true;
            }
            if (c == '>' && x.count == 2) {
                x.state = in_text;
                return true;
            }
            if (emitting(x)) {
                for (std::size_t i = 0; i < x.count; ++i) put(o, ']');
                put(o, c);
            }
            x.count = 0;
            return true;
        case in_instruction:
            if (c == '>' && x.count == 1) x.state = in_text;
            x.count = c == '?' ? 1 : 0;
            return true;
        case in_declaration:
            // A DOCTYPE and its internal subset in brackets.
            if (c == '[') ++x.count;
            else if (c == ']' && x.count > 0) --x.count;
            else if (c == '>' && x.count == 0) x.state = in_text;
            return true;
        case in_entity: {
            const bool name_char = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '#';
            if (name_char && x.entity_length < 10) {
                x.entity[x.entity_length++] = c;
                return true;
            }
            return end_entity(x, o, c);
        }
    }
    return true;
}

// The room one input byte may need: an entity given back as it stood, and a line's end.
const std::size_t room_for_a_byte = 16;

// The bytes that end a name, by state: blanks, and '/', '>' or '=' as the state has them.
// As a table: bit 1 ends an element's name, bit 2 an attribute's, bit 4 an end tag's.
struct name_ends {
    unsigned char bits[256];
};
constexpr name_ends make_name_ends() {
    name_ends t{};
    const char all[] = " \t\n\r>";
    for (const char* c = all; *c != '\0'; ++c) t.bits[static_cast<unsigned char>(*c)] = 1 | 2 | 4;
    t.bits[static_cast<unsigned char>('/')] = 1 | 2;
    t.bits[static_cast<unsigned char>('=')] = 2;
    return t;
}
constexpr name_ends name_end_table = make_name_ends();

bool ends_name(int state, unsigned char c) {
    const unsigned bit = state == start_name ? 1 : state == attribute_name ? 2 : 4;
    return (name_end_table.bits[c] & bit) != 0;
}

// An attribute from its name's first byte at p, its value quoted, whole before end and no
// link: where it ends (the state stays in_tag), or null where it must be stepped through.
const unsigned char* skim_attribute(const xml_text& x, const unsigned char* p, const unsigned char* end) {
    const unsigned char* q = p;
    while (q < end && !ends_name(attribute_name, *q)) ++q;
    if (end - q < 2 || *q != '=' || (q[1] != '"' && q[1] != '\'')) return nullptr;
    const unsigned char* local;
    std::size_t local_length;
    local_part(p, static_cast<std::size_t>(q - p), local, local_length);
    if (q - p > static_cast<long>(sizeof x.name) || attribute_matters(x, local, local_length)) return nullptr;
    // Values are mostly short: a loop of its own finds their end sooner than a call.
    const unsigned char quote = q[1];
    for (q += 2; q < end; ++q)
        if (*q == quote) return q + 1;
    return nullptr;
}

// A whole tag from its '<' at p, before end: an end tag, or a start tag whose attributes are
// all name="value" and no links; read at once, with what stepping through it would do (the
// element opened or closed, a line ended). Where it ends, or null where it must be stepped
// through (anything else: comments, declarations, links, a tag the block cuts).
const unsigned char* skim_tag(xml_text& x, output& o, const unsigned char* p, const unsigned char* end) {
    const unsigned char* q = p + 1;
    if (q >= end || *q == '!' || *q == '?') return nullptr;
    if (*q == '/') {
        const unsigned char* e = q + 1;
        while (e < end && *e != '>' && !space(*e)) ++e;
        if (e == end || *e != '>') return nullptr;
        finish_end_tag_of(x, o, kind_of_name(x.reading, q + 1, static_cast<std::size_t>(e - (q + 1))));
        return e + 1;
    }
    const unsigned char* e = q;
    while (e < end && !ends_name(start_name, *e)) ++e;
    const unsigned char* a = e;
    for (;;) {
        while (a < end && space(*a)) ++a;
        if (a == end) return nullptr;
        if (*a == '>' || *a == '/') break;
        a = skim_attribute(x, a, end);
        if (a == nullptr) return nullptr;
    }
    const bool empty = *a == '/';
    if (empty && (a + 1 == end || a[1] != '>')) return nullptr;
    x.tag_start = x.pending_length;
    x.external = false;
    x.tag = kind_of_name(x.reading, q, static_cast<std::size_t>(e - q));
    finish_start_tag(x, o, empty);
    return a + (empty ? 2 : 1);
}

// Reads [p, end) while the room lasts (for the text, for the links waiting), the usual runs
// (text, names, blanks, values) at once and anything else a byte at a time through step; the
// same as stepping through every byte. Returns where it stopped.
const unsigned char* advance(xml_text& x, output& o, const unsigned char* p, const unsigned char* end) {
    while (p < end && o.n - o.k >= room_for_a_byte && !x.draining && x.pending_length + room_for_a_byte <= sizeof x.pending) {
        const unsigned char* q = p;
        switch (x.state) {
            case in_text:
                // Text and whole tags, one after another, while nothing else comes.
                for (;;) {
                    if (!emitting(x)) {
                        // Text that is not read passes at the speed of memchr (a tag right
                        // after a tag without a call).
                        if (*q != '<') q = static_cast<const unsigned char*>(std::memchr(q, '<', static_cast<std::size_t>(end - q)));
                        if (q == nullptr) return end;
                    } else {
                        const unsigned char* stop = end - q > static_cast<long>(o.n - o.k - room_for_a_byte + 1)
                                                        ? q + (o.n - o.k - room_for_a_byte + 1)
                                                        : end;
                        const unsigned char* t = q;
                        while (t < stop && *t != '<' && *t != '&') ++t;
                        std::memcpy(o.buf + o.k, q, static_cast<std::size_t>(t - q));
                        o.k += static_cast<std::size_t>(t - q);
                        q = t;
                        if (q == stop) return q;
                    }
                    if (*q != '<') break;
                    const unsigned char* after = skim_tag(x, o, q, end);
                    if (after == nullptr) break;
                    q = after;
                    // A tag may have ended a line and let the links waiting go out.
                    if (q == end || x.draining || o.n - o.k < room_for_a_byte) return q;
                }
                break;
            case start_name:
            case attribute_name:
            case end_name:
                while (q < end && !ends_name(x.state, *q)) ++q;
                name_bytes(x, p, static_cast<std::size_t>(q - p));
                break;
            case in_tag:
                while (q < end && space(*q)) ++q;
                // Attributes whose values are no links, each whole in the block, at once.
                while (q < end && *q != '>' && *q != '/') {
                    const unsigned char* after = skim_attribute(x, q, end);
                    if (after == nullptr) break;
                    q = after;
                    while (q < end && space(*q)) ++q;
                }
                break;
            case attribute_value:
                if (!x.value_wanted && !x.value_is_mode) {
                    if (x.quote != 0) {
                        q = static_cast<const unsigned char*>(std::memchr(p, x.quote, static_cast<std::size_t>(end - p)));
                        if (q == nullptr) return end;
                    } else {
                        while (q < end && !space(*q) && *q != '>') ++q;
                    }
                }
                break;
            default:
                break;
        }
        if (q == end) return end;
        if (step(x, o, *q)) ++q;
        p = q;
    }
    return p;
}

}  // namespace

void xml_text_begin(xml_text& x, byte_source& from, xml_reading reading) {
    x.from = &from;
    x.reading = reading;
    x.at = x.have = 0;
    x.ended = false;
    x.state = in_text;
    x.back = in_text;
    x.name_length = 0;
    x.tag = 0;
    x.entity_length = 0;
    x.quote = 0;
    x.count = 0;
    x.text_depth = x.skip_depth = 0;
    x.value_wanted = x.value_is_mode = false;
    x.mode_length = 0;
    x.external = false;
    x.tag_start = 0;
    x.pending_length = 0;
    x.complete_length = 0;
    x.drained = 0;
    x.drain_end = 0;
    x.draining = false;
    x.direct = false;
}

long long xml_text_read(void* context, unsigned char* buf, std::size_t n) {
    xml_text& x = *static_cast<xml_text*>(context);
    output o{buf, n, 0};
    while (o.n - o.k >= room_for_a_byte) {
        if (x.draining) {
            std::size_t k = x.drain_end - x.drained;
            if (k > o.n - o.k - 1) k = o.n - o.k - 1;
            std::memcpy(o.buf + o.k, x.pending + x.drained, k);
            o.k += k;
            x.drained += k;
            if (x.drained < x.drain_end) continue;
            // What follows the links given out (a link still being read) moves to the front.
            x.draining = false;
            std::memmove(x.pending, x.pending + x.drain_end, x.pending_length - x.drain_end);
            x.pending_length -= x.drain_end;
            x.tag_start = x.tag_start > x.drain_end ? x.tag_start - x.drain_end : 0;
            x.complete_length = 0;
            continue;
        }
        // Links that fill their room go out where they stand: the whole ones; one link that
        // fills it all goes on straight into the text to its end.
        if (x.pending_length + room_for_a_byte > sizeof x.pending) {
            put(o, '\n');
            x.draining = true;
            x.drained = 0;
            x.drain_end = x.complete_length > 0 ? x.complete_length : x.pending_length;
            if (x.complete_length == 0) x.direct = true;
            continue;
        }
        if (x.at == x.have) {
            if (x.ended) break;
            long long r = read_from(*x.from, x.in, sizeof x.in);
            if (r < 0) return -1;
            x.at = 0;
            x.have = static_cast<std::size_t>(r);
            if (r == 0) {
                // The part's end ends its last line; an entity cut short stands as it was.
                x.ended = true;
                if (x.state == in_entity) end_entity(x, o, ' ');
                // A tag cut short gives none of its links.
                if (x.state != in_text && x.state != in_comment && x.state != in_cdata && x.state != in_instruction &&
                    x.state != in_declaration)
                    drop_tag_links(x);
                end_line(x, o);
                continue;
            }
        }
        x.at = static_cast<std::size_t>(advance(x, o, x.in + x.at, x.in + x.have) - x.in);
    }
    return static_cast<long long>(o.k);
}
