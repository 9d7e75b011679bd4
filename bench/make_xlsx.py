#!/usr/bin/env python3
# Writes a workbook as Excel writes one (its parts deflated): sheets of numbers and shared
# strings, a link in every tenth cell (half HYPERLINK formulas, half cell links through the
# sheet's relationships), until the file is about the size asked. Usage: make_xlsx.py FILE MB
import random
import sys
import zipfile

path, megabytes = sys.argv[1], int(sys.argv[2])
rng = random.Random(1)
main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
words = ["売上", "担当", "東京", "大阪", "会議", "resume", "total", "check", "memo", "残高"]
with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
    z.writestr("[Content_Types].xml", '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n<Types xmlns='
               '"http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType='
               '"application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/></Types>')
    z.writestr("_rels/.rels", '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
               '<Relationship Id="rId1" Type="%s/officeDocument" Target="xl/workbook.xml"/></Relationships>' % rel)
    strings = ["%s %d" % (rng.choice(words), i) for i in range(20000)]
    z.writestr("xl/sharedStrings.xml", '<sst xmlns="%s" count="%d">' % (main, len(strings)) +
               "".join("<si><t>%s</t></si>" % s for s in strings) + "</sst>")
    sheet = 0
    while True:
        info = z.infolist()
        if sum(i.compress_size for i in info) > megabytes * 1000000:
            break
        sheet += 1
        cells, links = [], []
        for row in range(1, 20001):
            cells.append('<row r="%d">' % row)
            for col in "ABCDEFGHIJ":
                ref = "%s%d" % (col, row)
                if col == "J" and row % 2 == 0:
                    url = "http://www.example.co.jp/s%d/r%d?q=%d&amp;x=%d" % (sheet, row, rng.randrange(10**6), row)
                    cells.append('<c r="%s" t="str"><f>HYPERLINK("%s","link")</f><v>link</v></c>' % (ref, url))
                elif col == "J":
                    links.append((ref, "http://intra.example.jp/doc/%d/%d" % (sheet, rng.randrange(10**8))))
                    cells.append('<c r="%s" t="s" s="2"><v>%d</v></c>' % (ref, rng.randrange(len(strings))))
                elif rng.random() < 0.5:
                    cells.append('<c r="%s" s="1"><v>%d.%02d</v></c>' % (ref, rng.randrange(10**6), rng.randrange(100)))
                else:
                    cells.append('<c r="%s" t="s"><v>%d</v></c>' % (ref, rng.randrange(len(strings))))
            cells.append("</row>")
        hyperlinks = "".join('<hyperlink ref="%s" r:id="rId%d"/>' % (ref, i + 1) for i, (ref, _) in enumerate(links))
        z.writestr("xl/worksheets/sheet%d.xml" % sheet, '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'
                   '<worksheet xmlns="%s" xmlns:r="%s"><sheetData>%s</sheetData><hyperlinks>%s</hyperlinks></worksheet>'
                   % (main, rel, "".join(cells), hyperlinks))
        z.writestr("xl/worksheets/_rels/sheet%d.xml.rels" % sheet,
                   '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' +
                   "".join('<Relationship Id="rId%d" Type="%s/hyperlink" Target="%s" TargetMode="External"/>'
                           % (i + 1, rel, url) for i, (_, url) in enumerate(links)) + "</Relationships>")
