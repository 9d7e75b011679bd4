// The end-to-end cases both programs must pass, and the check that runs one.
#include "e2e_cases.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "scan_model.h"
#include "test_support.h"
#include "transcript.h"

namespace {

// page.lst and page(2).lst to page(99).lst, all present.
std::vector<file_entry> every_page_name_taken() {
    // The first name carries no number, so numbering starts at 2: page.lst and the 98 names from
    // page(2).lst to page(99).lst make 99, each an empty file that must still be empty after the
    // run.
    std::vector<file_entry> files = {{"page.lst", ""}};
    for (int n = 2; n <= 99; ++n) files.push_back({"page(" + std::to_string(n) + ").lst", ""});
    return files;
}

// Takes files by value, so the caller's list is copied or moved in, extended and returned. The
// order is kept, with more at the end, and duplicates are not looked for; check_case writes the
// files in this order.
std::vector<file_entry> with(std::vector<file_entry> files, const std::vector<file_entry>& more) {
    files.insert(files.end(), more.begin(), more.end());
    return files;
}

// UTF-8 text as UTF-16 code units (surrogate pairs past U+FFFF).
std::vector<unsigned> utf16_units(const std::string& utf8) {
    // The text must be well-formed UTF-8: the lead byte alone gives a character's length, and
    // neither the continuation bytes nor the end of the string is checked. An empty text gives no
    // units.
    std::vector<unsigned> units;
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char b = static_cast<unsigned char>(utf8[i]);
        const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three,
        // 0x07 for four. For E3 81 AE that leaves 3, then 3 << 6 | 0x01 is 0xC1, and 0xC1 << 6 |
        // 0x2E is 0x306E, the character の.
        unsigned c = n == 1 ? b : b & (0x7F >> n);
        for (int k = 1; k < n; ++k) c = c << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += static_cast<std::size_t>(n);
        // A surrogate pair carries the 20 bits left after subtracting 0x10000, ten in each half.
        // For U+1F600 the rest is 0xF600: its upper bits give 0xD800 + 0x3D = 0xD83D, its lower
        // ten 0xDC00 + 0x200 = 0xDE00.
        if (c >= 0x10000) {
            units.push_back(0xD800 + ((c - 0x10000) >> 10));
            units.push_back(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            units.push_back(c);
        }
    }
    return units;
}

// A table of UTF-16 texts, each written in both byte orders, with the lists the model gives for
// them; and files that hold UTF-16 without the mark, or a UTF-8 mark, which stay bytes.
e2e_case utf16_texts() {
    // Some characters are picked for their bytes: the full-width colon is U+FF1A and 会 is U+4F1A,
    // both holding a byte 0x1A, and ഊ is U+0D0A, the bytes of CR and LF. A reader that took the
    // text byte by byte would see an end mark or a line end there. Others put a real CR or a real
    // 0x1A into the text, or wide characters right behind an address.
    const std::string texts[] = {
        "see http://a.example/x and ftp://b/y\r\nmms://c\r\n",
        "日本語のページ http://jp.example/パス と ftp://f.example/ファイル",
        "全角で終わる http://z.example/a（注）",
        "半角カナ http://k.example/ｶﾀｶﾅ",
        "改行 http://cr.exa\rmple/ の中",
        "終わり ftp://end.example/x\x1A ftp://after.example/",
        std::string("ナル ftp://nul.example/a\0b ", 27),
        "絵文字 http://e.example/😀 mms://m.example/",
        "区切り http://colon.example：http://kai.example/会議 http://d0a.example/ഊx",
        "",
    };
    // Only the name is set here; add fills the three lists together, so a file, its argument and
    // its expected list stay in step.
    e2e_case c{"Utf16TextsInBothByteOrders", {}, {}, {}};
    int n = 0;
    // Numbers the files u1, u2 and so on, so no two lists compete for one name and none needs a
    // number in brackets. The expected list is computed by the model from the very bytes written
    // to the file, including whatever mark they begin with.
    auto add = [&](const std::string& bytes) {
        const std::string name = "u" + std::to_string(++n);
        c.before.push_back({name + ".txt", bytes});
        c.args.push_back(converts(name + ".txt"));
        c.made.push_back({name + ".lst", model_list_of_file(bytes)});
    };
    // Ten texts in two byte orders make u1 to u20, little-endian first: the first text is u1 one
    // way and u2 the other. The empty text leaves a file with nothing behind its mark.
    for (const std::string& text : texts)
        for (bool big_endian : {false, true}) add(utf16_file(utf16_units(text), big_endian));
    // The address has no terminator, so it runs up to the end of the data. The extra byte is half
    // a code unit: narrow_block sets it aside as odd, no second half ever arrives, and so it is
    // never scanned.
    add(utf16_file(units_of("odd http://odd.example/x"), false) + "h");  // an odd last byte
    // The length 4 is needed because the literal holds NULs, and substr(2) drops the second mark.
    // The file then begins FF FE 00 00, which is also the mark of little-endian UTF-32;
    // text_form_of looks at two bytes only, so it is UTF-16 whose first unit is a NUL.
    add(std::string("\xFF\xFE\x00\x00", 4) + utf16_file(units_of(" ftp://after-nul/ "), false).substr(2));
    // No mark: bytes, so NULs between the letters keep any prefix from matching.
    add(utf16_file(units_of("http://no-mark.example/ "), false).substr(2));
    // text_form_of knows only FF FE and FE FF, so these three bytes reach the scanner as ordinary
    // bytes. None of them can begin a prefix, and the address right behind them is met from the
    // Idle state.
    add("\xEF\xBB\xBF" "http://utf8-mark.example/ \xE3\x81\x82");
    return c;
}

// gzip streams: several members one after another as gzip writes them, a tar archive inside
// (each member's content a file of its own: a text, a UTF-16 text, a gzip stream, a folder
// that gives nothing), gzip inside gzip to the depth containers are opened (the one deeper is
// its bytes); and damaged forms, each failing with the read's line and leaving no list.
e2e_case gzip_streams() {
    // Each log line becomes a gzip member of its own, and the two are joined into one file. The
    // expected list runs on from the first member into the second: one address from log1, then two
    // from log2.
    const std::string log1 = "127.0.0.1 - - \"GET http://www.example.jp/a?x=1&y=2 HTTP/1.1\" 200\n";
    const std::string log2 = "referer ftp://ftp.example.org/pub/ mms://media.example/live\n";
    // The 0x1A ends the data of this tar member only. The address behind it must stay out of the
    // list, while the members that follow in the archive are still scanned from a fresh start.
    const std::string page = "<a href=\"http://site.example/index.html\">top</a>\x1A ftp://after-the-end/\n";
    std::string utf16 = "\xFF\xFE";
    for (char c : std::string("tp://wide.example/x ")) utf16 += std::string{c, '\0'};
    const std::string tgz = gzip_member(tar_archive({{"site/", ""},
                                                     {"site/index.html", page},
                                                     {"site/notes.txt", utf16},
                                                     {"site/old.log.gz", gzip_member("mms://inner.example/ ")}}));
    // Four gzip layers around one text. The expected list is the model's for the innermost layer
    // taken as raw bytes, so three layers are opened and the fourth is scanned as it stands.
    const std::string deep = gzip_member(gzip_member(gzip_member(gzip_member("http://deep.example/ "))));
    std::string bad_crc = gzip_member("http://crc.example/ ");
    // A gzip member ends in eight bytes, the CRC-32 and then the length, both little-endian. The
    // byte eight from the end is the lowest of the CRC; flipping one bit is sure to make it wrong,
    // whatever its value, and leaves the compressed data intact.
    bad_crc[bad_crc.size() - 8] = static_cast<char>(bad_crc[bad_crc.size() - 8] ^ 1);
    std::string bad_length = gzip_member("http://length.example/ ");
    // The last byte is the highest of the stored length, so flipping its lowest bit puts the
    // length off by 2^24 while the CRC stays right. Only a check of the length itself can notice.
    bad_length[bad_length.size() - 1] = static_cast<char>(bad_length[bad_length.size() - 1] ^ 1);
    // Only the first half of this is written, as cut.gz. The trailer is gone with the second half,
    // so the stream can't be finished although its beginning is good.
    const std::string whole = gzip_member("http://cut.example/ " + std::string(5000, 'x'));
    std::string bad_tar = tar_archive({{"a.txt", "ftp://tar.example/ "}});
    // A tar header starts with the member's name, so this turns a.txt into b.txt and raises the
    // sum of the header's bytes by one. The gzip layer is put around it afterwards and stays
    // valid, which leaves the tar reading to fail.
    bad_tar[0] = 'b';  // the header's checksum no longer matches
    // The damaged files have no entry among the lists made, so check_case reports any list they
    // leave behind. In notdeflate.gz the header is good, but the 'h' after it reads as a stored
    // block whose length "tt" (0x7474) is not the complement of "p:" (0x3A70). cuttar.tar.gz is a
    // whole gzip stream around a tar cut to 1200 bytes: the 512-byte header and 688 of the 3019
    // bytes it announces.
    return {"GzipStreamsAndTarArchives",
            {{"access.log.1.gz", gzip_member(log1) + gzip_member(log2)},
             {"site.tar.gz", tgz},
             {"deep.gz", deep},
             {"empty.gz", gzip_member("")},
             {"cut.gz", whole.substr(0, whole.size() / 2)},
             {"crc.gz", bad_crc},
             {"length.gz", bad_length},
             {"notdeflate.gz", std::string("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x03", 10) + "http://not-deflate/ "},
             {"badtar.tar.gz", gzip_member(bad_tar)},
             {"cuttar.tar.gz", gzip_member(tar_archive({{"a.txt", "ftp://tar.example/ " + std::string(3000, 'y')}}).substr(0, 1200))}},
            {converts("access.log.1.gz"), converts("site.tar.gz"), converts("deep.gz"), converts("empty.gz"),
             read_fails("cut.gz"), read_fails("crc.gz"), read_fails("length.gz"), read_fails("notdeflate.gz"),
             read_fails("badtar.tar.gz"), read_fails("cuttar.tar.gz")},
            {{"access.log.1.lst", "http://www.example.jp/a?x=1&y=2\r\nftp://ftp.example.org/pub/\r\nmms://media.example/live\r\n"},
             {"site.tar.lst", "http://site.example/index.html\r\nhttp://wide.example/x\r\nmms://inner.example/\r\n"},
             {"deep.lst", model_list_file(gzip_member("http://deep.example/ "))},
             {"empty.lst", ""}}};
}

// The parts every Office Open XML package has, around those given.
std::vector<zip_file> office_package(const std::vector<zip_file>& parts) {
    std::vector<zip_file> files = {
        {"[Content_Types].xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<Types "
         "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"rels\" "
         "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/></Types>"},
        {"_rels/.rels",
         "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
         "officeDocument\" Target=\"word/document.xml\"/></Relationships>"},
        {"docProps/core.xml",
         "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
         "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
         "xsi:schemaLocation=\"http://purl.org/dc/terms/ http://dublincore.org/schemas/xmls/qdc/2003/04/02/dcterms.xsd\">"
         "<dc:title>http://title.example/</dc:title></cp:coreProperties>"},
    };
    // The fixed parts stay in front and the caller's parts follow in the order given. The expected
    // lists follow that order too.
    files.insert(files.end(), parts.begin(), parts.end());
    return files;
}

const char* const word_main = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
                              "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
                              "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"";

// Documents people keep, each made here as its writer makes it, with the list a reader would
// write down: the links and the text they see, never namespaces, types or other markup.
e2e_case office_documents() {
    // The first address is split over two runs and joined again, with &amp;, &#50; and &#x33;
    // decoded to '&', '2' and '3', hence y=23. The field's address comes from its instruction
    // text, not from what is shown. Deleted text is left out. A paragraph's end also ends an
    // address, so a.example/end and b.example/next stay apart. The text box stands in both Choice
    // and Fallback and is listed once.
    const std::string document = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document ") + word_main +
        "><w:body><w:p><w:r><w:t xml:space=\"preserve\">see http://split.exa</w:t></w:r><w:r><w:rPr><w:b/></w:rPr>"
        "<w:t>mple.com/a?x=1&amp;y=&#50;&#x33;</w:t></w:r><w:r><w:t xml:space=\"preserve\"> and </w:t></w:r>"
        "<w:hyperlink r:id=\"rId9\"><w:r><w:t>our page</w:t></w:r></w:hyperlink></w:p>"
        "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\"> HYPERLINK "
        "\"http://field.example/f\" </w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>"
        "<w:r><w:t>the field</w:t></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>"
        "<w:p><w:r><w:t>日本語 http://jp.example/パス</w:t></w:r><w:r><w:delText>ftp://deleted.example/</w:delText></w:r></w:p>"
        "<w:p><w:r><w:t>ftp://a.example/end</w:t></w:r></w:p><w:p><w:r><w:t>mms://b.example/next</w:t></w:r></w:p>"
        "<w:p><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:t>http://box.example/</w:t></mc:Choice>"
        "<mc:Fallback><w:t>http://box.example/</w:t></mc:Fallback></mc:AlternateContent></w:p>"
        "<w:sectPr><w:pgSz w:w=\"11906\"/></w:sectPr></w:body></w:document>";
    const std::string relationships =
        "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
        "Target=\"styles.xml\"/><Relationship Id=\"rId9\" TargetMode=\"External\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink\" "
        "Target=\"http://rel.example/q?a=1&amp;b=2\"/><Relationship Id=\"rId10\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink\" "
        "Target=\"https://secure.example/ http://second.example/\" TargetMode=\"External\"/></Relationships>";
    // The seventh byte of the PNG signature is 0x1A, which ends the data for the scanner, so the
    // address behind it does not belong in the list. The length 8 is that of the signature. The
    // addresses of the relationships follow those of the document's text, as the parts do.
    const std::string docx = zip_archive(office_package({{"word/document.xml", document},
                                                        {"word/_rels/document.xml.rels", relationships},
                                                        {"word/media/image1.png", std::string("\x89PNG\r\n\x1A\n", 8) + "ftp://after-png/ "}}));
    const std::string strings =
        "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"2\"><si><t>http://cell.example/1</t></si>"
        "<si><r><t>http://rich.exa</t></r><r><rPr><b/></rPr><t>mple/2</t></r></si></sst>";
    // A1 points at shared string 0, whose address is listed once, from the strings, and not again
    // for the cell. B1 has its address only in the formula, where the quote ends it and &amp; is
    // decoded; C1 holds its text inline. The hyperlink element has just an id: its address stands
    // in the relationships.
    const std::string sheet =
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheetData><row r=\"1\">"
        "<c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"str\"><f>HYPERLINK(\"http://formula.example/?a=1&amp;b=2\",\"go\")</f>"
        "<v>go</v></c><c r=\"C1\" t=\"inlineStr\"><is><t>ftp://inline.example/x</t></is></c><c r=\"D1\"><v>12</v></c>"
        "</row></sheetData><hyperlinks><hyperlink ref=\"A1\" r:id=\"rId1\"/></hyperlinks></worksheet>";
    const std::string sheet_relationships =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink\" "
        "Target=\"http://cell-link.example/\" TargetMode=\"External\"/></Relationships>";
    // The order of the parts is the order of book.lst: two addresses from the strings, then
    // formula and inline text from the sheet, then the link's target.
    const std::string xlsx = zip_archive(office_package({{"xl/sharedStrings.xml", strings},
                                                        {"xl/worksheets/sheet1.xml", sheet},
                                                        {"xl/worksheets/_rels/sheet1.xml.rels", sheet_relationships}}));
    const std::string slide =
        "<p:sld xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
        "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"><p:cSld><p:spTree><p:sp><p:txBody>"
        "<a:p><a:r><a:t>mms://slide.exa</a:t></a:r><a:r><a:rPr><a:hlinkClick r:id=\"rId2\"/></a:rPr><a:t>mple/live</a:t></a:r>"
        "</a:p><a:p><a:r><a:t>next</a:t></a:r><a:br/><a:r><a:t>http://after-break/</a:t></a:r></a:p>"
        "</p:txBody></p:sp></p:spTree></p:cSld></p:sld>";
    // These relationships have neither an XML declaration nor a namespace, and the type comes
    // last; the link is expected all the same.
    const std::string pptx = zip_archive(office_package(
        {{"ppt/slides/slide1.xml", slide},
         {"ppt/slides/_rels/slide1.xml.rels",
          "<Relationships><Relationship Id=\"rId2\" Target=\"http://slide-link.example/\" TargetMode=\"External\" "
          "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink\"/></Relationships>"}}));
    return {"OfficeDocuments",
            {{"report.docx", docx}, {"book.xlsx", xlsx}, {"talk.pptx", pptx}},
            {converts("report.docx"), converts("book.xlsx"), converts("talk.pptx")},
            {{"report.lst",
              "http://split.example.com/a?x=1&y=23\r\nhttp://field.example/f\r\nhttp://jp.example/\r\n"
              "ftp://a.example/end\r\nmms://b.example/next\r\nhttp://box.example/\r\n"
              "http://rel.example/q?a=1&b=2\r\nhttp://second.example/\r\n"},
             {"book.lst",
              "http://cell.example/1\r\nhttp://rich.example/2\r\nhttp://formula.example/?a=1&b=2\r\n"
              "ftp://inline.example/x\r\nhttp://cell-link.example/\r\n"},
             {"talk.lst", "mms://slide.example/live\r\nhttp://after-break/\r\nhttp://slide-link.example/\r\n"}}};
}

// OpenDocument and EPUB: links in xlink:href and href, paragraphs joined over their spans,
// scripts and styles never read, other members (a style sheet) scanned as files.
e2e_case open_documents() {
    const std::string content =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content "
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
        "office:version=\"1.3\"><office:body><office:text><text:h text:outline-level=\"1\">Title</text:h>"
        "<text:p>see http://odt.exa<text:span text:style-name=\"T1\">mple/a&amp;b</text:span><text:s/>and "
        "<text:a xlink:type=\"simple\" xlink:href=\"http://href.example/x?p=1&amp;q=2\">this</text:a></text:p>"
        "<text:p>ftp://one.example/<text:line-break/>mms://two.example/</text:p></office:text></office:body>"
        "</office:document-content>";
    // The false stores the mimetype member uncompressed, and it comes first, as the format asks.
    // The other two members name their namespaces by urn: only and add nothing to the list.
    const std::string odt = zip_archive({{"mimetype", "application/vnd.oasis.opendocument.text", false},
                                         {"content.xml", content},
                                         {"meta.xml",
                                          "<office:document-meta xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\">"
                                          "<office:meta><meta:generator>LibreOffice</meta:generator></office:meta>"
                                          "</office:document-meta>"},
                                         {"META-INF/manifest.xml",
                                          "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\">"
                                          "<manifest:file-entry manifest:full-path=\"/\"/></manifest:manifest>"}});
    const std::string chapter =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><!DOCTYPE html [<!ENTITY x \"y\">]><html "
        "xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\"><head><title>Ch 1</title>"
        "<style>a { background: url(http://style.example/) }</style><script>var u = \"http://script.example/\";</script>"
        "</head><body><h1>One</h1><p>Read <a href=\"http://epub.example/note?a=1&amp;b=2\">the <em>http://em.exa</em>"
        "<em>mple/</em></a> now.</p><!-- http://comment.example/ --><p><![CDATA[ftp://cdata.example/]]></p>"
        "<div>http://div.example/</div><div>&#104;ttp://decoded.example/</div></body></html>";
    const std::string epub = zip_archive(
        {{"mimetype", "application/epub+zip", false},
         {"META-INF/container.xml",
          "<container xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\" version=\"1.0\"><rootfiles>"
          "<rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/></rootfiles></container>"},
         {"OEBPS/content.opf",
          "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\"><metadata "
          "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>Book</dc:title></metadata><manifest>"
          "<item id=\"c1\" href=\"chapter1.xhtml\" media-type=\"application/xhtml+xml\"/></manifest></package>"},
         {"OEBPS/chapter1.xhtml", chapter},
         {"OEBPS/style.css", "body { background: url(\"http://css.example/bg.png\") }"}});
    return {"OpenDocumentsAndEpub",
            {{"letter.odt", odt}, {"book.epub", epub}},
            {converts("letter.odt"), converts("book.epub")},
            {{"letter.lst", "http://odt.example/a&b\r\nhttp://href.example/x?p=1&q=2\r\nftp://one.example/\r\nmms://two.example/\r\n"},
             {"book.lst",
              "http://em.example/\r\nhttp://epub.example/note?a=1&b=2\r\nftp://cdata.example/\r\nhttp://div.example/\r\n"
              "http://decoded.example/\r\nhttp://css.example/bg.png\r\n"}}};
}

// Plain zip archives: every member a file of its own, stored, deflated or with ZIP64 records,
// its CRC-32 and sizes before or after it; a UTF-16 text, a gzip stream and zips inside, to the
// depth containers are opened; members that cannot be decoded as their bytes; and damaged
// archives, each failing with the read's line and leaving no list.
e2e_case zip_archives() {
    std::string utf16 = "\xFF\xFE";
    for (char c : std::string("tp://wide.example/ ")) utf16 += std::string{c, '\0'};
    // A false stores a member and the rest are deflated; the 3000 blanks give the second something
    // to compress. In a plain zip an XML file is just text, so its namespace address is listed,
    // unlike in the office documents. The 0x1A in f.txt ends that member alone, and g.txt after it
    // is still read.
    const std::vector<zip_file> texts = {{"a.txt", "ftp://stored.example/ ", false},
                                         {"dir/b.html", "<a href=\"http://deflated.example/\">b</a>" + std::string(3000, ' ')},
                                         {"c.txt", utf16},
                                         {"d.log.gz", gzip_member("mms://gz-in-zip.example/ ")},
                                         {"e.xml", "<r xmlns=\"http://ns.example/\">&amp;</r>"},
                                         {"f.txt", "http://end.example/\x1A http://after-1a.example/ "},
                                         {"g.txt", "ftp://last.example/no-end"}};
    // One list serves the plain, the ZIP64 and the streamed archive, in member order. The last
    // address has no terminator, yet its line ends in CR LF: the end of a member closes the line,
    // whereas a plain file that ends inside an address leaves it open.
    const std::string texts_list = "ftp://stored.example/\r\nhttp://deflated.example/\r\nhttp://wide.example/\r\n"
                                   "mms://gz-in-zip.example/\r\nhttp://ns.example/\r\nhttp://end.example/\r\n"
                                   "ftp://last.example/no-end\r\n";
    const std::string inner = zip_archive({{"in.txt", "http://inner.example/ "}}, zip_streamed);
    // The first inner archive is deflated, the second stored, so a zip inside a zip is met in both
    // forms. The first also has its sizes after the data, being a streamed one.
    const std::string nested = zip_archive({{"inner.zip", inner}, {"inner2.zip", zip_archive({{"x", "ftp://x.example/ "}}), false}});
    const std::string deepest = zip_archive({{"d.txt", "http://deepest.example/ "}});
    // With deepest as 3.zip there are four archives one in another. The expected list is the
    // model's for the bytes of deepest, so deep.zip, 1.zip and 2.zip are opened and 3.zip is
    // scanned as it stands, the same depth as for gzip.
    const std::string deep = zip_archive({{"1.zip", zip_archive({{"2.zip", zip_archive({{"3.zip", deepest}})}})}});
    // The last two numbers are the flags and the method: flag bit 0 says encrypted, and method 12
    // is bzip2. The data is in truth plain text, so scanning the members' bytes as they are finds
    // both addresses.
    const std::string undecoded = zip_archive({{"enc.txt", "http://encrypted.example/ ", false, 1, 0},
                                               {"bz.txt", "ftp://bzip2.example/ ", false, 0, 12}});
    // The directory and its end record stand at the end of an archive, so the half kept as cut.zip
    // has neither.
    const std::string whole = zip_archive({{"a.txt", "http://cut.example/ " + std::string(4000, 'x')}});
    std::string crc = zip_archive({{"a.txt", "http://crc.example/ ", false}});
    // The data starts after the 30-byte local header and the 5 letters of "a.txt", so this is its
    // first byte, the 'h'. The member is stored, which means nothing but the CRC-32 can show the
    // change.
    crc[30 + 5] = 'X';  // a byte of the stored data changed
    std::string outside = zip_archive({{"a.txt", "http://outside.example/ "}});
    // The end record is 22 bytes and holds the directory's offset at byte 16, so six from the end
    // is the lowest byte of that offset.
    outside[outside.size() - 6] = '\x7F';  // the directory's offset past the end
    std::string no_end_data = "http://no-end.example/ " + std::string(2000, 'z');
    std::string no_end = zip_archive({{"a.txt", no_end_data}});
    {
        // The member's deflate stream cut short, its sizes and the directory kept as they were.
        const std::string data = zip_archive({{"a.txt", no_end_data}});
        // The 30-byte local header and the name "a.txt" come first, so despite its name this is
        // where the compressed data starts.
        const std::size_t local_end = 30 + 5;
        // The compressed size stands little-endian at byte 18 of the local header. Only its lower
        // two bytes are read, which is enough while the data stays below 65536 bytes, as 2000
        // equal letters do.
        const std::size_t compressed = static_cast<unsigned char>(data[18]) | static_cast<unsigned char>(data[19]) << 8;
        no_end = data;
        // The last four bytes of the stream are overwritten rather than removed, so the archive
        // keeps its length and each offset in it stays right.
        no_end.replace(local_end + compressed - 4, 4, std::string(4, '\0'));
    }
    // A directory entry is 46 bytes and the name, here 51, and the end record is 22, so the
    // directory starts 22 + 2 * 51 = 124 bytes from the end. The edits below rely on both names
    // having five letters and on there being no extra fields.
    std::string overlapping = zip_archive({{"a.txt", std::string(1000, 'a') + " http://bomb.example/ "}, {"b.txt", "x"}});
    {
        // Both directory entries name the first member's bytes.
        const std::size_t directory = overlapping.size() - 22 - 2 * 51;
        // Byte 16 of an entry begins the CRC-32, the compressed and the full size, four bytes
        // each. Copying all twelve makes the second entry agree with the first member's data, so
        // that only the overlap is left to object to.
        overlapping.replace(directory + 51 + 16, 12, overlapping.substr(directory + 16, 12));
        // Byte 42 of an entry is the offset of its local header; zero is where the first member
        // starts.
        overlapping.replace(directory + 51 + 42, 4, std::string(4, '\0'));
    }
    // Members large enough to be inflated on a thread of their own while they are scanned, one
    // of them damaged at its end.
    std::string large_text;
    // Grows until it has at least 3 << 19 bytes, 1.5 MiB. The counter makes every address
    // different, so a lost, doubled or misplaced one shows in the comparison, and i % 50 varies
    // the distance between them.
    for (int i = 0; large_text.size() < (3u << 19); ++i)
        large_text += "<li><a href=\"http://large.example/" + std::to_string(i) + "\">" + std::string(i % 50, 'w') + "</a>\n";
    // The list of one copy of the text. large.zip holds the text twice, deflated and stored, so
    // its expected list has this twice, followed by the address of the small last member.
    std::string large_list = model_list_file(large_text);
    std::string large_bad = zip_archive({{"a.html", large_text}, {"b.html", large_text}});
    // The names have six letters here, so an entry is 52 bytes and the directory starts 22 + 2 *
    // 52 from the end; 60 bytes before it lies near the end of the second member's data. By then
    // the first member and most of the second have been good, and still no list may remain.
    large_bad[large_bad.size() - 22 - 2 * 52 - 60] ^= 0x55;  // a byte of the second member's deflate data
    std::string inner_crc = zip_archive({{"x.txt", "http://inner-crc.example/ ", false}});
    // The fourth byte of the stored data, the 'p' of "http", is changed before the archive is
    // packed into another. The outer archive is therefore consistent, and the failure must come up
    // from the inner one.
    inner_crc[30 + 5 + 3] = 'Y';
    // empty.zip has no members and still converts, to an empty list. The seven archives whose
    // reading fails have no list among those expected.
    return {"ZipArchives",
            {{"texts.zip", zip_archive(texts)},
             {"texts64.zip", zip_archive(texts, zip_zip64)},
             {"streamed.zip", zip_archive(texts, zip_streamed)},
             {"nested.zip", nested},
             {"deep.zip", deep},
             {"undecoded.zip", undecoded},
             {"empty.zip", zip_archive({})},
             {"cut.zip", whole.substr(0, whole.size() / 2)},
             {"crc.zip", crc},
             {"outside.zip", outside},
             {"noend.zip", no_end},
             {"bomb.zip", overlapping},
             {"innercrc.zip", zip_archive({{"i.zip", inner_crc, false}})},
             {"large.zip", zip_archive({{"a.html", large_text}, {"b.html", large_text, false}, {"c.txt", "ftp://after.example/ "}})},
             {"largebad.zip", large_bad}},
            {converts("texts.zip"), converts("texts64.zip"), converts("streamed.zip"), converts("nested.zip"),
             converts("deep.zip"), converts("undecoded.zip"), converts("empty.zip"), read_fails("cut.zip"),
             read_fails("crc.zip"), read_fails("outside.zip"), read_fails("noend.zip"), read_fails("bomb.zip"),
             read_fails("innercrc.zip"), converts("large.zip"), read_fails("largebad.zip")},
            {{"texts.lst", texts_list},
             {"texts64.lst", texts_list},
             {"streamed.lst", texts_list},
             {"nested.lst", "http://inner.example/\r\nftp://x.example/\r\n"},
             {"deep.lst", model_list_file(deepest)},
             {"undecoded.lst", "http://encrypted.example/\r\nftp://bzip2.example/\r\n"},
             {"empty.lst", ""},
             {"large.lst", large_list + large_list + "ftp://after.example/\r\n"}}};
}

}  // namespace

// The list is built on the first call and kept for the rest of the program, so the reference stays
// valid and each program's tests go through the same cases.
const std::vector<e2e_case>& e2e_cases() {
    static const std::vector<e2e_case> cases = {
        {"NoArgument", {}, {}, {}},
        {"EveryConversionSucceeds",
         {{"a.html", "<a href=\"http://example.com/a\">x</a>\r\nftp://f.example/b c\r\nmms://c"}, {"b.txt", ""}},
         {converts("a.html"), converts("b.txt")},
         {{"a.lst", "http://example.com/a\r\nftp://f.example/b\r\nmms://c"}, {"b.lst", ""}}},
        {"EveryConversionFails", {}, {fails("missing1"), fails("missing2.txt")}, {}},
        {"SomeSucceedAndSomeFail",
         {{"a.txt", "mms://m/x"}, {"c.txt", ""}, {"sub/", ""}},
         {converts("a.txt"), fails("b.txt"), converts("c.txt"), fails("sub")},
         {{"a.lst", "mms://m/x"}, {"c.lst", ""}}},
        {"SameFileTwiceIsConvertedTwice",
         {{"p.htm", "ftp://a "}},
         {converts("p.htm"), converts("p.htm")},
         {{"p.lst", "ftp://a\r\n"}, {"p(2).lst", "ftp://a\r\n"}}},
        {"NameSearchFillsTheFirstGap",
         {{"page.html", "tp://x "}, {"page.lst", "old"}, {"page(3).lst", "old 3"}},
         {converts("page.html")},
         {{"page(2).lst", "http://x\r\n"}}},
        {"NameSearchSkipsTakenNames",
         {{"page.html", "tp://x "}, {"page.lst", "old"}, {"page(2).lst", "old 2"}, {"page(3).lst", "old 3"}},
         {converts("page.html")},
         {{"page(4).lst", "http://x\r\n"}}},
        {"AllNinetyNineNamesTaken",
         with(every_page_name_taken(), {{"page.html", "http://x "}}),
         {fails("page.html", "page(99).lst")},
         {}},
        {"SourceThatIsItselfAListFile",
         {{"page.lst", "ftp://in-the-list "}},
         {converts("page.lst")},
         {{"page(2).lst", "ftp://in-the-list\r\n"}}},
        {"BracketedNumberInTheSourceName",
         {{"x(2).txt", "mms://a "}, {"x(2).lst", "taken"}},
         {converts("x(2).txt")},
         {{"x(2)(2).lst", "mms://a\r\n"}}},
        {"FolderInTheWayOfTheListFile",
         {{"page.html", "http://x "}, {"page.lst/", ""}},
         {fails("page.html", "page.lst")},
         {}},
        // 表 is 0x95 0x5C and ソ is 0x83 0x5C in code page 932: their second byte is a backslash.
        {"DoubleByteNamesStayWhole",
         {{"表/", ""}, {"表/ソ.txt", "\x83\x74p://x\x82\xa0 mms://y"}, {"memo.表", "ftp://m "}},
         {converts("表/ソ.txt"), converts("memo.表")},
         {{"表/ソ.lst", "http://x\r\nmms://y"}, {"memo.lst", "ftp://m\r\n"}}},
        // Names in any script: each file is read and named by its true name, café beside cafe.
        {"NamesInAnyScript",
         {{"cafe.html", "ftp://plain "},
          {"café.html", "ftp://accent "},
          {"naïve.html", "http://naive "},
          {"Straße.html", "mms://strasse "},
          {"한국어.html", "ftp://korean "},
          {"😀.html", "ftp://emoji "},
          {"Ελληνικά.txt", "tp://greek "},
          {"José/", ""},
          {"José/x.txt", "mms://jose "},
          {"日本語.html", "ftp://nihongo "}},
         {converts("café.html"), converts("cafe.html"), converts("naïve.html"), converts("Straße.html"),
          converts("한국어.html"), converts("😀.html"), converts("Ελληνικά.txt"), converts("José/x.txt"),
          converts("日本語.html")},
         {{"café.lst", "ftp://accent\r\n"},
          {"cafe.lst", "ftp://plain\r\n"},
          {"naïve.lst", "http://naive\r\n"},
          {"Straße.lst", "mms://strasse\r\n"},
          {"한국어.lst", "ftp://korean\r\n"},
          {"😀.lst", "ftp://emoji\r\n"},
          {"Ελληνικά.lst", "http://greek\r\n"},
          {"José/x.lst", "mms://jose\r\n"},
          {"日本語.lst", "ftp://nihongo\r\n"}}},
        // Two dots inside a name are part of it: the lists stay in the source's folder.
        {"DotsInANameAreNotTheParentFolder",
         {{"sub/", ""}, {"sub/...html", "ftp://a "}, {"sub/...txt", "mms://b "}, {"sub/..x.txt", "tp://c "}},
         {converts("sub/...html"), converts("sub/...txt"), converts("sub/..x.txt")},
         {{"sub/...lst", "ftp://a\r\n"}, {"sub/..(2).lst", "mms://b\r\n"}, {"sub/..x.lst", "http://c\r\n"}}},
        // Names that begin with dots, and folders spelt with "." , ".." or a doubled separator: each
        // list lands beside its source under the name the naming rules give (the list of "..txt"
        // is ".lst": its lone dot names the folder), whatever way the path spells that folder.
        {"NamesBeginningWithDotsAndDottedFolders",
         {{"d/", ""},
          {"..txt", "ftp://a "},
          {"d/..txt", "ftp://b "},
          {"..html", "ftp://c "},
          {"...txt", "ftp://d "},
          {".x", "ftp://e "},
          {"a.txt", "ftp://f "},
          {"d/b.txt", "ftp://g "},
          {"d/c.txt", "ftp://h "},
          {"d/e.txt", "ftp://i "}},
         {converts("..txt"), converts("d/..txt"), converts("..html"), converts("...txt"), converts(".x"),
          converts("./a.txt"), converts("d/./b.txt"), converts("d//c.txt"), converts("d/../d/e.txt")},
         {{".lst", "ftp://a\r\n"},
          {"d/.lst", "ftp://b\r\n"},
          {"(2).lst", "ftp://c\r\n"},
          {"...lst", "ftp://d\r\n"},
          {"(3).lst", "ftp://e\r\n"},
          {"a.lst", "ftp://f\r\n"},
          {"d/b.lst", "ftp://g\r\n"},
          {"d/c.lst", "ftp://h\r\n"},
          {"d/e.lst", "ftp://i\r\n"}}},
        // Names that Win32 would read as others: a trailing dot or blank (cut off) and a device's
        // name (the console). Each is the very file named, on Linux as on Windows, beside the
        // file the cut name would be.
        {"NamesAreTheFilesNamedNotLookAlikes",
         {{"x.txt", "ftp://plain "}, {"x.txt.", "ftp://dotted "}, {"y.txt ", "mms://blank "}, {"con.html", "tp://con "}},
         {converts("x.txt."), converts("y.txt "), converts("con.html")},
         {{"x.txt.lst", "ftp://dotted\r\n"}, {"y.lst", "mms://blank\r\n"}, {"con.lst", "http://con\r\n"}}},
        utf16_texts(),
        gzip_streams(),
        office_documents(),
        open_documents(),
        zip_archives(),
        // What Windows PowerShell 5.1 writes for "Get-Content links.txt > out.txt" (UTF-16 with
        // its mark, CR LF), and a registry export of regedit: their addresses, one a line.
        {"PowerShellOutputAndRegistryExport",
         {{"out.txt", utf16_file(utf16_units("リンク集\r\nhttp://www.example.co.jp/index.html\r\n"
                                             "ftp://ftp.example.org/pub/\r\n(社内) http://intra.example/wiki?a=1&b=2\r\n"), false)},
          {"settings.reg", utf16_file(utf16_units("Windows Registry Editor Version 5.00\r\n\r\n"
                                                  "[HKEY_CURRENT_USER\\Software\\Example]\r\n"
                                                  "\"Home\"=\"http://home.example/start\"\r\n"
                                                  "\"Stream\"=\"mms://media.example/live\"\r\n"), false)}},
         {converts("out.txt"), converts("settings.reg")},
         {{"out.lst", "http://www.example.co.jp/index.html\r\nftp://ftp.example.org/pub/\r\nhttp://intra.example/wiki?a=1&b=2\r\n"},
          {"settings.lst", "http://home.example/start\r\nmms://media.example/live\r\n"}}},
        {"BlanksInNamesAndWildcardsArriveWhole",
         {{"a b.txt", "ftp://a "}, {"c.txt", "ftp://c "}},
         {converts("a b.txt"), fails("*.txt")},
         {{"a b.lst", "ftp://a\r\n"}}},
    };
    return cases;
}

// Builds the text the program should print, in UTF-8 and before any conversion for the console,
// from the case alone. Paths go through runner.path, as they do for the arguments in check_case,
// so both sides spell them alike.
std::string expected_transcript(const e2e_case& c, const std::string& dir, const program_runner& runner) {
    // Without arguments there are only the banner and the prompt: no counts and no closing
    // newline.
    if (c.args.empty()) return banner_utf8 + drop_prompt_utf8;
    std::string out = banner_utf8;
    int converted = 0, failed = 0;
    for (const argument& a : c.args) {
        out += runner.path(dir, a.name) + "\n";
        // An empty fails_naming marks a conversion that succeeds, and it prints nothing beyond its
        // path.
        if (a.fails_naming.empty()) {
            ++converted;
        } else {
            // The failure line starts with one blank and names the file to blame, which may differ
            // from the argument printed above it. No newline is added here, so the words have to
            // bring their own.
            ++failed;
            out += " " + runner.path(dir, a.fails_naming) + a.words;
        }
    }
    // A count of zero is left out, so a run in which everything succeeds has no line about
    // failures, and the other way round. Successes come first.
    if (converted > 0) out += successes(converted);
    if (failed > 0) out += failures(failed);
    return out + "\n";
}

// Runs one case in a fresh folder and compares the output, the exit status and the whole content
// of the folder afterwards. The comparisons of the result use EXPECT, so one run reports all
// differences and still cleans up.
void check_case(const e2e_case& c, const program_runner& runner) {
    std::string dir = make_temp_dir();
    // The files are made in the order listed, and mkdir makes one level only, so a folder has to
    // stand before the files inside it. A failed ASSERT leaves this function at once, with the
    // temporary folder still there.
    for (const file_entry& f : c.before) {
        if (f.name.back() == '/')
            ASSERT_EQ(0, mkdir((dir + "/" + f.name).c_str(), 0755)) << f.name;
        else
            write_bytes(dir + "/" + f.name, f.bytes);
    }
    // Taken once everything is in place and before the program starts, so it holds exactly what
    // the run must leave unchanged.
    std::map<std::string, std::string> before = snapshot(dir);
    std::vector<std::string> args;
    for (const argument& a : c.args) args.push_back(runner.path(dir, a.name));
    run_result r = runner.run(dir, args);

    // The expected text is turned into the runner's console form before the comparison, as the
    // output is captured in that form.
    EXPECT_BYTES("", runner.console(expected_transcript(c, dir, runner)), r.out);
    bool any_failed = false;
    // One failed argument is enough for exit status 1, however many others succeed; a run without
    // arguments gives 0.
    for (const argument& a : c.args) any_failed |= !a.fails_naming.empty();
    EXPECT_EQ(any_failed ? 1 : 0, r.status);
    // The files after the run: those before, unchanged, and exactly the new ones of the case.
    std::map<std::string, std::string> expected = before;
    // Assigning by name means that a list the case expects would replace an earlier file of that
    // name, while each file not mentioned has to keep its old bytes.
    for (const file_entry& f : c.made) expected[f.name] = f.bytes;
    std::map<std::string, std::string> after = snapshot(dir);
    // This pass finds files that are missing or differ; the one after it finds files nobody
    // expected, such as a list left by a failed conversion. Neither would catch the other's
    // errors.
    for (const auto& e : expected) {
        auto found = after.find(e.first);
        if (found == after.end())
            ADD_FAILURE() << e.first << " is missing";
        else
            EXPECT_BYTES(e.first, e.second, found->second);
    }
    for (const auto& e : after)
        if (expected.count(e.first) == 0) ADD_FAILURE() << e.first << " was made and should not have been";
    remove_tree(dir);
}

// Puts a symbolic link where the list would go. The program must treat the name as taken, go on to
// page(2).lst and succeed, without so much as opening the file the link leads to.
void check_link_in_the_way(const program_runner& runner) {
    // The target lives in a folder of its own, so it can be reached from the source's folder only
    // through the link.
    const std::string dir = make_temp_dir(), elsewhere = make_temp_dir(), target = elsewhere + "/target";
    write_bytes(dir + "/page.html", "http://x ");
    write_bytes(target, "someone's file");
    ASSERT_EQ(0, symlink(target.c_str(), (dir + "/page.lst").c_str()));
    // The watch starts after the target has been written, or the test's own open would count, and
    // before the program runs.
    int watch = watch_opens(target);
    ASSERT_GE(watch, 0);
    run_result r = runner.run(dir, {runner.path(dir, "page.html")});
    EXPECT_BYTES("", runner.console(banner_utf8 + runner.path(dir, "page.html") + "\n" + successes(1) + "\n"), r.out);
    // The blank after the address in page.html is its terminator, hence the CR LF here.
    EXPECT_EQ("http://x\r\n", read_bytes(dir + "/page(2).lst"));
    EXPECT_FALSE(opened_since(watch)) << "the file behind the link was opened";
    remove_tree(elsewhere);
    remove_tree(dir);
}
