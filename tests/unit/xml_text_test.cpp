// The text taken out of XML parts: a table of parts, each with the list a reader would write
// down (the model scans the text), and the same text however the part's bytes and the reads of
// the text are cut.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../src/documents/xml_text.h"
#include "scan_model.h"
#include "test_support.h"

namespace {

// Feeds small XML parts from memory through the streaming text reader and checks what comes out. A
// memory holds a part and the place reached in it; read_memory hands out its bytes a slice at a
// time, and text_of pulls the text until it runs dry. One table of cases serves two tests: the
// first turns the text into a list with the model scanner and compares that with the list written
// by hand, the second compares the raw text under many slice sizes. A last test builds one
// paragraph too full of links for small buffers.
struct memory {
    const std::string* bytes;
    std::size_t at;
    std::size_t step;
};

// Gives the smallest of what is left, what was asked for and step, then moves at on by that much.
// At the end of the part k is 0, which is how the end is told. With 10 bytes left, n 4096 and step
// 3, the calls return 3, 3, 3, 1 and then 0. A step of 0 would look like an empty part.
long long read_memory(void* context, unsigned char* buf, std::size_t n) {
    memory& m = *static_cast<memory*>(context);
    std::size_t k = m.bytes->size() - m.at;
    if (k > n) k = n;
    if (k > m.step) k = m.step;
    m.bytes->copy(reinterpret_cast<char*>(buf), k, m.at);
    m.at += k;
    return static_cast<long long>(k);
}

// The part's text, its bytes given at most step at a time, the text read room bytes at a time.
std::string text_of(const std::string& xml, xml_reading reading, std::size_t step = 1 << 20, std::size_t room = 1 << 16) {
    // One object serves every call, so xml_text_begin has to clear whatever the part before left
    // in it, including parts that stop inside a tag. It also means two calls must not overlap.
    static xml_text x;
    // The source reaches the part through a pointer to m, and m points at xml, so both must stay
    // alive until the last read below.
    memory m{&xml, 0, step};
    byte_source in{read_memory, &m};
    xml_text_begin(x, in, reading);
    std::string text;
    std::vector<unsigned char> buf(room);
    for (;;) {
        long long r = xml_text_read(&x, buf.data(), room);
        // Zero and negative results both end the loop, so a failed read shows up in the tests only
        // as text that is too short.
        if (r <= 0) break;
        text.append(reinterpret_cast<char*>(buf.data()), static_cast<std::size_t>(r));
    }
    return text;
}

// One row of the table. The list is not the text itself but the addresses the model finds in it,
// each followed by CR LF, so text without an address leaves no trace in it.
struct part_case {
    const char* what;
    xml_reading reading;
    std::string xml;
    std::string list;
};

const std::vector<part_case>& part_cases() {
    static const std::vector<part_case> cases = {
        {"the five entities and character references, decimal and hex", xml_office,
         "<w:p><w:t>http://e/?a=1&amp;b=&#50;&#x33;&apos;</w:t><w:t>ftp://f/&lt;&gt;</w:t></w:p>",
         "http://e/?a=1&b=23\r\nftp://f/\r\n"},
        {"a quote from an entity ends the address", xml_office, "<w:t>http://q/x&quot;y</w:t>", "http://q/x\r\n"},
        {"an entity XML does not define stands as it is", xml_office, "<w:t>http://e/&nbsp;x&unknown;</w:t>",
         "http://e/&nbsp;x&unknown;\r\n"},
        {"an entity cut short by a blank, by the end of the text, or too long", xml_office,
         "<w:t>http://e/&am b</w:t><w:p/><w:t>http://f/&#x0000000041;</w:t><w:p/><w:t>http://g/&amp</w:t>",
         "http://e/&am\r\nhttp://f/&#x0000000041;\r\nhttp://g/&amp\r\n"},
        {"references to characters XML forbids stand as they are", xml_office,
         "<w:t>http://e/&#26;&#0;&#xD800;&#x110000;x</w:t>", "http://e/&#26;&#0;&#xD800;&#x110000;x\r\n"},
        {"a character past ASCII from a reference is UTF-8: it ends the address", xml_office,
         "<w:t>http://e/a&#x3042;b http://f/caf&#xE9; http://g/&#xFF61;</w:t>",
         "http://e/a\r\nhttp://f/caf\xC3\xA9\r\nhttp://g/\r\n"},
        {"Office: only text elements give text", xml_office,
         "<w:p>http://outside/<w:r><w:rPr>http://props/</w:rPr><w:t>mms://in/</w:t></w:r></w:p><dc:title>http://meta/</dc:title>",
         "mms://in/\r\n"},
        {"Office: runs join, paragraphs, cells, breaks and tabs part", xml_office,
         "<w:p><w:r><w:t>http://a.</w:t></w:r><w:r><w:t>b/</w:t></w:r></w:p><w:p><w:r><w:t>c</w:t></w:r></w:p>"
         "<a:p><a:r><a:t>ftp://x</a:t></a:r><a:br/><a:r><a:t>y</a:t></a:r></a:p><w:p><w:t>ftp://t</w:t><w:tab/><w:t>u</w:t></w:p>"
         "<c><v>http://v</v></c><c><v>w</v></c><c><f>mms://f</f><v>g</v></c>",
         "http://a.b/\r\nftp://x\r\nftp://t\r\nhttp://v\r\nmms://f\r\n"},
        {"Office: the fallback of alternate content is not read again", xml_office,
         "<mc:AlternateContent><mc:Choice><w:t>http://once/</w:t></mc:Choice><mc:Fallback><w:t>http://once/</w:t>"
         "<v:shape o:href=\"http://fallback-link/\"/></mc:Fallback></mc:AlternateContent><w:t>ftp://after/</w:t>",
         "http://once/\r\nftp://after/\r\n"},
        {"Office: href attributes, never namespaces or schema locations", xml_office,
         "<w:document xmlns:w=\"http://ns.example/\" xsi:schemaLocation=\"http://schema.example/\"><v:shape "
         "o:href=\"http://vml.example/\" href='ftp://quoted.example/'/></w:document>",
         "http://vml.example/\r\nftp://quoted.example/\r\n"},
        {"Relationships: the targets of external ones only, in either order of attributes", xml_relationships,
         "<Relationships xmlns=\"http://schemas.example/\"><Relationship Target=\"http://one/\" TargetMode=\"External\"/>"
         "<Relationship TargetMode=\"External\" Id=\"r2\" Target=\"http://two/?a&amp;b\"/>"
         "<Relationship Target=\"http://internal-mode/\" TargetMode=\"Internal\"/><Relationship Target=\"http://no-mode/\"/>"
         "<Relationship Type=\"http://type.example/\" Target=\"media/a.png\"/>text http://text/</Relationships>",
         "http://one/\r\nhttp://two/?a&b\r\n"},
        {"Markup: all character data, inline elements join it, others end a line", xml_markup,
         "<html><body><p>see http://a.<span>b</span><em>/c</em> now</p><p>ftp://p1</p><div>x</div><p>ftp://p2<br/>y</p>"
         "<li>mms://l</li></body></html>",
         "http://a.b/c\r\nftp://p1\r\nftp://p2\r\nmms://l\r\n"},
        {"Markup: links after the text of their paragraph, in order", xml_markup,
         "<p>http://x<a href=\"http://y/\">z</a> and <a xlink:href=\"ftp://w/\">v</a></p><p>mms://next</p>",
         "http://xz\r\nhttp://y/\r\nftp://w/\r\nmms://next\r\n"},
        {"Markup: scripts, styles, comments, instructions and declarations give nothing", xml_markup,
         "<?xml version=\"1.0\"?><?style href=\"http://pi/\"?><!DOCTYPE html [<!ENTITY e \"http://dtd/>\">]><html><head>"
         "<style>a{background:url(http://style/)}</style><script><![CDATA[x='http://script/']]></script></head><body>"
         "<!-- http://comment/ -- --->ftp://after-comment/ </body></html>",
         "ftp://after-comment/\r\n"},
        {"Markup: CDATA is text as it stands, a bracket before its end kept", xml_markup,
         "<p><![CDATA[http://c/&amp;]]]></p><p><![CDATA[]]]]]></p>", "http://c/&amp;]\r\n"},
        {"Markup: quoting of every kind, unquoted values, blanks around the equals sign", xml_markup,
         "<a href = 'http://single/' ><a HREF=\"http://upper/\"><a href=http://unquoted/ id=x><a href><a id=\"http://id/\">",
         "http://single/\r\nhttp://upper/\r\nhttp://unquoted/\r\n"},
        {"names longer than the room for them match nothing", xml_office,
         "<abcdefghijklmnopqrstuvwxyz0123456789:t>http://long-prefix/</abcdefghijklmnopqrstuvwxyz0123456789:t>"
         "<w:t>http://kept/</w:t>",
         "http://kept/\r\n"},
        {"end tags that close nothing change nothing", xml_office, "</w:t></w:t></mc:Fallback><w:t>http://x/</w:t></w:p>",
         "http://x/\r\n"},
        {"a part cut inside a tag, a value or a comment", xml_markup, "<p>http://before/</p><a href=\"http://cut", "http://before/\r\n"},
    };
    return cases;
}

// All rows run inside one test, so what is added to each message to tell which row failed. A
// failed row does not stop the ones after it.
TEST(XmlText, PartsGiveWhatAReaderSees) {
    for (const part_case& c : part_cases()) {
        const std::string text = text_of(c.xml, c.reading);
        EXPECT_BYTES(c.xml, c.list, model_list_of_file(text)) << c.what;
    }
}

// The text is the same however the part's bytes come (one at a time and up) and however little
// room each read of the text has.
TEST(XmlText, TheSameTextWhereverTheReadsCut) {
    // Compares the raw text, not the list, so a difference in blanks or line ends counts even
    // where no address is touched. Whether the text is right at all is left to the test above;
    // here the run with the large default sizes is the measure.
    for (const part_case& c : part_cases()) {
        const std::string whole = text_of(c.xml, c.reading);
        // Seven steps by five rooms make 35 runs for each row. Step 1 puts a cut between every two
        // bytes, so inside each tag name, entity and CDATA end; the others shift the cuts to
        // different places.
        for (std::size_t step : {1, 2, 3, 5, 7, 13, 64})
            for (std::size_t room : {64, 65, 67, 100, 4096}) {
                const std::string text = text_of(c.xml, c.reading, step, room);
                // Stops at the first difference, since one fault would otherwise be likely to
                // repeat over many pairs of step and room.
                ASSERT_TRUE(text == whole) << c.what << ", step " << step << ", room " << room << "\n"
                                           << hex_dump(text) << "whole:\n" << hex_dump(whole);
            }
    }
}

// Links that outgrow the room they wait in go out where they stand: none is lost or cut.
TEST(XmlText, ManyLinksInOneParagraph) {
    std::string xml = "<p>", list;
    for (int i = 0; i < 5000; ++i) {
        const std::string link = "http://link.example/" + std::to_string(i) + std::string(i % 7, 'x');
        xml += "<a href=\"" + link + "\">.</a>";
        list += link + "\r\n";
    }
    // And one link longer than all the room there is.
    const std::string longest = "ftp://long.example/" + std::string(100000, 'L');
    // This link is 100019 bytes, more than the largest room below, so it must come out over
    // several reads. The short link after it shows that reading goes on properly once the long one
    // is through.
    xml += "<a href=\"" + longest + "\">.</a><a href=\"mms://after-the-longest/\">.</a></p>";
    list += longest + "\r\nmms://after-the-longest/\r\n";
    for (std::size_t room : {64, 1000, 1 << 16}) {
        // The lists are compared here, not the text: the link text is only dots, so the list stays
        // the same wherever among them a link goes out.
        const std::string got = model_list_of_file(text_of(xml, xml_markup, 4096, room));
        // Finds the first byte where the lists differ, or the length of the shorter one if it is
        // the start of the other. Both lists run past 100000 bytes, too long to dump whole.
        std::size_t at = 0;
        while (at < got.size() && at < list.size() && got[at] == list[at]) ++at;
        // Shows 160 bytes of each list from 64 before the difference: for at 1000, bytes 936 to
        // 1095. The test on at keeps the unsigned subtraction from wrapping near the start.
        EXPECT_TRUE(got == list) << "room " << room << ", the lists part at byte " << at << ":\n"
                                 << hex_dump(got.substr(at > 64 ? at - 64 : 0, 160)) << "expected:\n"
                                 << hex_dump(list.substr(at > 64 ? at - 64 : 0, 160));
    }
}

}  // namespace
