// Builds the test documents. Text documents start as HTML (pages, a table, an image) and are
// stored in Word formats; workbooks and presentations are built cell by cell and slide by slide.
#include "office/tests/fixtures.h"

#include "office/testing/document_builder.h"
#include "platform/core/files.h"

#include <fstream>

namespace vh::office::testing {

using automation::Variant;

namespace {

// Opens in binary mode so the CRLF line ends and single-byte codes written below reach disk
// unchanged; the stream state is checked after the write, so a file that cannot be opened and a
// write that fails both come back as the same error naming the path.
Result<void> write(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    if (!out)
        return makeError("cannot write " + path);
    return {};
}

// Evaluates the expression once and, if it failed, returns its error from the enclosing function,
// which must return a Result that can be built from that error. The do/while(0) makes it a single
// statement, so it stays correct as the unbraced body of the loop in convertHtml.
#define TRY(expression)                                                                                      \
    do {                                                                                                     \
        auto result_ = (expression);                                                                         \
        if (!result_)                                                                                        \
            return result_.error();                                                                          \
    } while (0)

// A 4x4 red PNG.
const char* RedSquare
    = "iVBORw0KGgoAAAANSUhEUgAAAAQAAAAECAIAAAAmkwkpAAAAEklEQVR4nGP4z8CAB+GTG8HSALfKY52fTcuYAAAAAElFTkSuQmCC";

// A 4x4 red PNG at half opacity.
const char* TranslucentSquare
    = "iVBORw0KGgoAAAANSUhEUgAAAAQAAAAECAYAAACp8Z5+AAAAEklEQVR4nGP4z8DQgIwZSBcAADo5F/HBJPkJAAAAAElFTkSuQmCC";

// Writes the HTML to htmlPath, which stays in the folder, and opens it as a text document. It then
// stores it once per (path, filter) pair in the given order, passing the same password to each
// store, and closes it. The first failing step ends the function with that step's error.
Result<void> convertHtml(DocumentBuilder& engine, const std::string& html, const std::string& htmlPath,
    const std::vector<std::pair<std::string, std::string>>& outputs, const std::string& password = {})
{
    TRY(write(htmlPath, html));
    auto doc = engine.open(htmlPath, DocumentKind::Text);
    if (!doc)
        return doc.error();
    for (const auto& [path, filter] : outputs)
        TRY(engine.storeAs(*doc, path, filter, password));
    TRY(engine.close(*doc));
    return {};
}

} // namespace

Result<void> buildFixtures(Engine& office, const std::string& dir)
{
    // Every document below is created, stored and closed through this one builder over the
    // caller's engine.
    DocumentBuilder engine(office);
    // Three pages, each starting with a recognisable word.
    std::string pages = "<html><body><p>Alpha first page</p>"
                        "<p style=\"page-break-before: always\">Bravo second page</p>"
                        "<p style=\"page-break-before: always\">Charlie third page</p></body></html>";
    // The HTML source is kept as pages.html beside the stored multipage.doc.
    TRY(convertHtml(engine, pages, dir + "/pages.html", {{dir + "/multipage.doc", "MS Word 97"}}));
    std::string table
        = std::string("<html><body><p>Inventory report</p><table border=\"1\"><tr><td>Widget</td>"
                      "<td>42</td></tr><tr><td>Gadget</td><td>7</td></tr></table>")
        + "<p><img src=\"data:image/png;base64," + RedSquare
        + "\" width=\"64\" height=\"64\"></p></body></html>";
    // One source becomes two fixtures in different formats; the space in "table image.doc" is part
    // of the fixture's name.
    TRY(convertHtml(engine, table, dir + "/table.html",
        {{dir + "/table image.doc", "MS Word 97"}, {dir + "/letter.rtf", "Rich Text Format"}}));
    // The third argument to convertHtml is passed as the password of the stored document.
    TRY(convertHtml(engine, "<html><body><p>Secret minutes</p></body></html>", dir + "/secret.html",
        {{dir + "/protected.doc", "MS Word 97"}}, "letmein"));
    // This file and the ones after it up to commented.rtf are written as raw bytes and are never
    // opened by the builder.
    TRY(write(dir + "/page.htm",
        "<html><head><title>Hello</title></head><body><h1>Hypertext greeting</h1>"
        "<p>Served from a file.</p></body></html>"));
    TRY(write(dir + "/translucent.htm",
        std::string("<html><body><p>Under glass</p><p><img src=\"data:image/png;base64,") + TranslucentSquare
            + "\" width=\"64\" height=\"64\"></p></body></html>"));
    // A web page of a few pages with a table of keys after them, as a program's manual has it.
    std::string manual = "<html><body><h1>Manual</h1>";
    // 120 paragraphs of about 90 characters each make the body run over several pages before the
    // table.
    for (int i = 0; i < 120; ++i)
        manual += "<p>Paragraph " + std::to_string(i)
            + " of the introduction, long enough to fill a line or two of the page with words.</p>";
    manual += "<h2>Keys</h2><table>";
    // 40 identical rows whose cells are never closed, so the table depends on the HTML reader
    // closing them.
    for (int i = 0; i < 40; ++i)
        manual += "<tr><td>l,C-f,right arrow key<td>Moves the cursor to the right by one character.";
    TRY(write(dir + "/manual.html", manual + "</table></body></html>"));
    // The same greeting in two encodings: UTF-8 with LF line ends here, one byte per character
    // with CRLF line ends in cp1252.txt.
    TRY(write(dir + "/utf8.txt",
        "Gr\xc3\xbc\xc3\x9f"
        "e aus K\xc3\xb6ln\n\xe2\x82\xac 5\n"));
    TRY(write(dir + "/cp1252.txt",
        "Gr\xfc\xdf"
        "e aus K\xf6ln\r\n\x80 5\r\n"));
    TRY(write(dir + "/data.csv", "Name,Amount\nApples,3\nPears,5\n"));
    // A sheet with a text box control holding a value, as forms in workbooks have them.
    TRY(write(dir + "/form.fods",
        R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:form="urn:oasis:names:tc:opendocument:xmlns:form:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:ooo="http://openoffice.org/2004/office" office:version="1.3"
 office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:body><office:spreadsheet><table:table table:name="Animals">
<office:forms><form:form form:name="Standard" form:control-implementation="ooo:com.sun.star.form.component.Form">
<form:text form:name="Box" form:control-implementation="ooo:com.sun.star.form.component.TextField"
 xml:id="box" form:id="box" form:current-value="Quokka" form:value="Quokka"/>
</form:form></office:forms>
<table:table-row><table:table-cell office:value-type="string"><text:p>Animal</text:p></table:table-cell>
<table:table-cell><draw:control draw:z-index="0" draw:name="Box" svg:width="1.5in" svg:height="0.3in"
 svg:x="0.1in" svg:y="0in" draw:control="box"/></table:table-cell></table:table-row>
</table:table></office:spreadsheet></office:body></office:document>
)"));
    // The annotation control groups put a comment between "Hello" and "world.", giving a document
    // that carries a comment.
    TRY(write(dir + "/commented.rtf",
        "{\\rtf1\\ansi{\\fonttbl{\\f0 Times New Roman;}}\\f0 Hello {\\*\\atnid AB}{\\*\\atnauthor Ann}"
        "\\chatn{\\*\\annotation{\\*\\atndate 0}A comment here.} world.\\par}\n"));
    // The length 27 covers four fixed leading bytes plus the 23 characters of text, so the whole
    // literal is written. The bytes that follow the first four do not make up a document.
    TRY(write(dir + "/corrupt.doc", std::string("\xd0\xcf\x11\xe0 this is not a document", 27)));

    // Workbook: a blank sheet, a filled sheet, a sheet holding only a chart of the filled one.
    auto book = engine.create(DocumentKind::Spreadsheet);
    if (!book)
        return book.error();
    // setCell and addChart below address these two sheets by index, as 1 and 2.
    TRY(engine.insertSheet(*book, "Filled"));
    TRY(engine.insertSheet(*book, "Chart"));
    const char* fruit[] = {"Fruit", "Apples", "Pears", "Plums"};
    for (int row = 0; row < 4; ++row) {
        TRY(engine.setCell(*book, 1, 0, row, Variant(fruit[row])));
        // Row 0 holds the headers "Fruit" and "Count". Each later row holds a name and row*10 as a
        // double, so "Pears" on row 2 gets 20.
        TRY(engine.setCell(*book, 1, 1, row, row == 0 ? Variant("Count") : Variant(double(row * 10))));
    }
    // UsedArea {0, 0, 1, 3} spans the two columns and the four rows filled above.
    TRY(engine.addChart(*book, 2, 1, UsedArea {0, 0, 1, 3}));
    TRY(engine.storeAs(*book, dir + "/workbook.xls", "MS Excel 97"));
    TRY(engine.close(*book));
    // A separate workbook that gets no cells and no inserted sheets before it is stored.
    auto blank = engine.create(DocumentKind::Spreadsheet);
    if (!blank)
        return blank.error();
    TRY(engine.storeAs(*blank, dir + "/blank.xls", "MS Excel 97"));
    TRY(engine.close(*blank));

    auto slides = engine.create(DocumentKind::Presentation);
    if (!slides)
        return slides.error();
    TRY(engine.addSlide(*slides, "Quarterly results"));
    TRY(engine.addSlide(*slides, "Outlook and plans"));
    TRY(engine.storeAs(*slides, dir + "/slides.ppt", "MS PowerPoint 97"));
    // The same open presentation is stored a second time with another filter, and it is closed
    // only after both stores.
    TRY(engine.storeAs(*slides, dir + "/show.pps", "MS PowerPoint 97 AutoPlay"));
    TRY(engine.close(*slides));
    return {};
}

} // namespace vh::office::testing
