// The document builders over UNO.
#include "office/testing/document_builder.h"

#include "office/engine_uno.h"

#include <com/sun/star/awt/Point.hpp>
#include <com/sun/star/awt/Rectangle.hpp>
#include <com/sun/star/awt/Size.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/drawing/XDrawPage.hpp>
#include <com/sun/star/drawing/XDrawPages.hpp>
#include <com/sun/star/drawing/XDrawPagesSupplier.hpp>
#include <com/sun/star/drawing/XShape.hpp>
#include <com/sun/star/drawing/XShapes.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/graphic/GraphicProvider.hpp>
#include <com/sun/star/graphic/XGraphic.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/sheet/XCellRangeData.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>
#include <com/sun/star/style/BreakType.hpp>
#include <com/sun/star/table/CellRangeAddress.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/table/XCellRange.hpp>
#include <com/sun/star/table/XTableCharts.hpp>
#include <com/sun/star/table/XTableChartsSupplier.hpp>
#include <com/sun/star/text/ControlCharacter.hpp>
#include <com/sun/star/text/TextContentAnchorType.hpp>
#include <com/sun/star/text/XParagraphCursor.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/text/XTextColumns.hpp>
#include <com/sun/star/text/XTextContent.hpp>
#include <com/sun/star/text/XTextCursor.hpp>
#include <com/sun/star/text/XTextDocument.hpp>
#include <com/sun/star/text/XTextFrame.hpp>
#include <com/sun/star/text/XTextTable.hpp>

#include <cstdint>
#include <vector>

namespace vh::office::testing {

using namespace com::sun::star;
using automation::Variant;
using rtl::OUString;
using uno::Reference;
using uno::UNO_QUERY;
using uno::UNO_QUERY_THROW;

namespace {

Error failed(const char* what, const uno::Exception& e)
{
    // The message reads "<step>: <UNO exception message>", e.g. "storeAs: <message>".
    return makeError(std::string(what) + ": " + fromOU(e.Message));
}

// Runs `body` and turns a UNO exception into an error naming the step.
template<class F> Result<void> step(const char* what, F&& body)
{
    // Only uno::Exception is caught, which includes the RuntimeException a failed UNO_QUERY_THROW
    // raises; other exceptions pass through.
    try {
        return body();
    } catch (const uno::Exception& e) {
        return failed(what, e);
    }
}

// Looks the id up in the engine's open documents; a closed one gives "the document is closed". The
// non-throwing query means a document of the wrong kind, such as a text document asked for
// XSpreadsheetDocument, gives "the document has no such part" instead of an exception.
template<class T> Result<Reference<T>> documentAs(Engine& engine, DocumentId id)
{
    auto it = UnoEngine::of(engine).uno().documents.find(id);
    if (it == UnoEngine::of(engine).uno().documents.end())
        return makeError("the document is closed");
    Reference<T> typed(it->second, UNO_QUERY);
    if (!typed.is())
        return makeError("the document has no such part");
    return typed;
}

Result<Reference<sheet::XSpreadsheet>> sheetOf(Engine& engine, DocumentId id, long index)
{
    auto document = documentAs<sheet::XSpreadsheetDocument>(engine, id);
    if (!document)
        return document.error();
    Reference<container::XIndexAccess> sheets((*document)->getSheets(), UNO_QUERY_THROW);
    // Sheets are counted from 0; with three sheets, index 3 or -1 fails as "no sheet 3" or "no
    // sheet -1" before the cast to sal_Int32.
    if (index < 0 || index >= sheets->getCount())
        return makeError("no sheet " + std::to_string(index));
    return Reference<sheet::XSpreadsheet>(sheets->getByIndex(sal_Int32(index)), UNO_QUERY_THROW);
}

// The text of a text document with a cursor at its end.
struct TextEnd {
    Reference<text::XText> text;
    Reference<text::XTextCursor> cursor;
    Reference<text::XTextRange> at; // the cursor, where content is inserted
    // The document itself as a service factory, through which frames, tables, sections and
    // pictures are created before they are inserted at the cursor.
    Reference<lang::XMultiServiceFactory> factory;
};

// Each call makes a fresh cursor collapsed at the current end, so every builder step appends after
// everything added before it.
Result<TextEnd> textEnd(Engine& engine, DocumentId id)
{
    auto document = documentAs<text::XTextDocument>(engine, id);
    if (!document)
        return document.error();
    TextEnd end;
    end.text = (*document)->getText();
    end.cursor = end.text->createTextCursor();
    end.cursor->gotoEnd(false);
    end.at.set(end.cursor, UNO_QUERY_THROW);
    end.factory.set(*document, UNO_QUERY_THROW);
    return end;
}

// Throws when the object has no property set or the name or type is rejected; the surrounding step
// turns that into an error.
void setProperty(const Reference<uno::XInterface>& object, const char* name, const uno::Any& value)
{
    Reference<beans::XPropertySet>(object, UNO_QUERY_THROW)
        ->setPropertyValue(OUString::createFromAscii(name), value);
}

} // namespace

Result<DocumentId> DocumentBuilder::create(DocumentKind kind)
{
    try {
        // Any kind that is neither Text nor Spreadsheet gets a presentation.
        const char* factory = kind == DocumentKind::Text ? "private:factory/swriter"
            : kind == DocumentKind::Spreadsheet          ? "private:factory/scalc"
                                                         : "private:factory/simpress";
        Reference<frame::XComponentLoader> loader(UnoEngine::of(m_engine).uno().desktop, UNO_QUERY_THROW);
        // Loaded hidden, so the engine opens no window for the new document.
        beans::PropertyValue hidden = property("Hidden", uno::Any(true));
        Reference<lang::XComponent> component = loader->loadComponentFromURL(
            OUString::createFromAscii(factory), "_blank", 0, uno::Sequence<beans::PropertyValue>(&hidden, 1));
        if (!component.is())
            return makeError("no new document");
        // adopt registers the component with the engine and supplies the id later calls use.
        return UnoEngine::of(m_engine).uno().adopt(component);
    } catch (const uno::Exception& e) {
        return failed("create", e);
    }
}

// storeToURL writes a copy to the path and leaves the document open under its own location;
// Overwrite replaces an existing file, and a password is passed only when one is given.
Result<void> DocumentBuilder::storeAs(
    DocumentId document, const std::string& path, const std::string& filter, const std::string& password)
{
    return step("storeAs", [&]() -> Result<void> {
        auto storable = documentAs<frame::XStorable>(m_engine, document);
        if (!storable)
            return storable.error();
        std::vector<beans::PropertyValue> props {
            property("FilterName", uno::Any(toOU(filter))), property("Overwrite", uno::Any(true))};
        if (!password.empty())
            props.push_back(property("Password", uno::Any(toOU(password))));
        (*storable)->storeToURL(
            fileUrl(path), uno::Sequence<beans::PropertyValue>(props.data(), sal_Int32(props.size())));
        return {};
    });
}

Result<void> DocumentBuilder::setCell(
    DocumentId document, long index, long column, long row, const Variant& value)
{
    return step("setCell", [&]() -> Result<void> {
        auto sheet = sheetOf(m_engine, document, index);
        if (!sheet)
            return sheet.error();
        Reference<table::XCell> cell = (*sheet)->getCellByPosition(sal_Int32(column), sal_Int32(row));
        // A string becomes the cell's text; any other value is stored as a number, and one that
        // gives no double is stored as 0.
        if (auto text = value.get<std::string>())
            Reference<text::XText>(cell, UNO_QUERY_THROW)->setString(toOU(*text));
        else
            cell->setValue(value.toDouble() ? *value.toDouble() : 0.0);
        return {};
    });
}

// The new sheet goes at the end: its position is the current count, so with one sheet it lands at
// index 1.
Result<void> DocumentBuilder::insertSheet(DocumentId document, const std::string& name)
{
    return step("insertSheet", [&]() -> Result<void> {
        auto doc = documentAs<sheet::XSpreadsheetDocument>(m_engine, document);
        if (!doc)
            return doc.error();
        Reference<container::XIndexAccess> sheets((*doc)->getSheets(), UNO_QUERY_THROW);
        (*doc)->getSheets()->insertNewByName(toOU(name), sal_Int16(sheets->getCount()));
        return {};
    });
}

// The chart sits on sheet `index` but reads its data from sheet `dataSheet` over the given area;
// its name comes from the sheet index (sheet 2 gives "Chart2"), and the two true flags take the
// area's first row and first column as headers.
Result<void> DocumentBuilder::addChart(DocumentId document, long index, long dataSheet, const UsedArea& range)
{
    return step("addChart", [&]() -> Result<void> {
        auto sheet = sheetOf(m_engine, document, index);
        if (!sheet)
            return sheet.error();
        Reference<table::XTableChartsSupplier> supplier(*sheet, UNO_QUERY_THROW);
        table::CellRangeAddress address;
        address.Sheet = sal_Int16(dataSheet);
        address.StartColumn = range.firstColumn;
        address.StartRow = range.firstRow;
        address.EndColumn = range.lastColumn;
        address.EndRow = range.lastRow;
        awt::Rectangle rect(1000, 1000, 12000, 8000);
        supplier->getCharts()->addNewByName("Chart" + OUString::number(sal_Int32(index)), rect,
            uno::Sequence<table::CellRangeAddress>(&address, 1), true, true);
        return {};
    });
}

// The whole block is written with one setDataArray call; rows and columns must each be at least 1
// for the range below. Column 0 holds "Row n"; the others hold ((r+1)*(c+3) mod 1009)/4, e.g. r=9,
// c=2 gives 50/4 = 12.5.
Result<void> DocumentBuilder::fillSheet(DocumentId document, long index, long rows, long columns)
{
    return step("fillSheet", [&]() -> Result<void> {
        auto sheet = sheetOf(m_engine, document, index);
        if (!sheet)
            return sheet.error();
        // One inner sequence per row, each sized to the column count before its cells are written.
        uno::Sequence<uno::Sequence<uno::Any>> data {sal_Int32(rows)};
        auto* rowData = data.getArray();
        for (long r = 0; r < rows; ++r) {
            rowData[r].realloc(sal_Int32(columns));
            auto* cells = rowData[r].getArray();
            for (long c = 0; c < columns; ++c)
                cells[c] = c == 0 ? uno::Any(toOU("Row " + std::to_string(r + 1)))
                                  : uno::Any(double((r + 1) * (c + 3) % 1009) / 4);
        }
        Reference<table::XCellRange> range
            = (*sheet)->getCellRangeByPosition(0, 0, sal_Int32(columns - 1), sal_Int32(rows - 1));
        Reference<sheet::XCellRangeData>(range, UNO_QUERY_THROW)->setDataArray(data);
        return {};
    });
}

// m_slidesStarted records the documents whose first slide is used: insert().second is true only on
// a document's first call, which writes onto the slide the presentation came with; later calls add
// a slide at the last index.
Result<void> DocumentBuilder::addSlide(DocumentId document, const std::string& text)
{
    return step("addSlide", [&]() -> Result<void> {
        auto supplier = documentAs<drawing::XDrawPagesSupplier>(m_engine, document);
        if (!supplier)
            return supplier.error();
        Reference<drawing::XDrawPages> pages = (*supplier)->getDrawPages();
        Reference<drawing::XDrawPage> page;
        // A new presentation comes with one slide; the first text goes there.
        if (m_slidesStarted.insert(document).second)
            page.set(pages->getByIndex(0), UNO_QUERY_THROW);
        else
            page = pages->insertNewByIndex(pages->getCount() - 1);
        Reference<lang::XMultiServiceFactory> factory(*supplier, UNO_QUERY_THROW);
        // A text shape placed at a fixed position and size, added to the page before its text is
        // set.
        Reference<drawing::XShape> shape(
            factory->createInstance("com.sun.star.drawing.TextShape"), UNO_QUERY_THROW);
        shape->setPosition(awt::Point(2000, 2000));
        shape->setSize(awt::Size(20000, 4000));
        Reference<drawing::XShapes>(page, UNO_QUERY_THROW)->add(shape);
        Reference<text::XText>(shape, UNO_QUERY_THROW)->setString(toOU(text));
        return {};
    });
}

// The media shape goes on the last slide; it is added to the page first and then given its
// position, size and the file URL of the media.
Result<void> DocumentBuilder::addMedia(DocumentId document, const std::string& mediaPath)
{
    return step("addMedia", [&]() -> Result<void> {
        auto supplier = documentAs<drawing::XDrawPagesSupplier>(m_engine, document);
        if (!supplier)
            return supplier.error();
        Reference<drawing::XDrawPages> pages = (*supplier)->getDrawPages();
        Reference<drawing::XShapes> page(pages->getByIndex(pages->getCount() - 1), UNO_QUERY_THROW);
        Reference<lang::XMultiServiceFactory> factory(*supplier, UNO_QUERY_THROW);
        Reference<drawing::XShape> media(
            factory->createInstance("com.sun.star.presentation.MediaShape"), UNO_QUERY_THROW);
        page->add(media);
        media->setPosition(awt::Point(3000, 8000));
        media->setSize(awt::Size(6000, 4000));
        setProperty(media, "MediaURL", uno::Any(fileUrl(mediaPath)));
        return {};
    });
}

// A paragraph break is inserted only when the text already holds something, so the first paragraph
// leaves no empty one before it.
Result<void> DocumentBuilder::addParagraph(DocumentId document, const std::string& text, bool newPage)
{
    return step("addParagraph", [&]() -> Result<void> {
        auto end = textEnd(m_engine, document);
        if (!end)
            return end.error();
        if (!end->text->getString().isEmpty())
            end->text->insertControlCharacter(end->at, text::ControlCharacter::PARAGRAPH_BREAK, false);
        // Set after the break, so the page break lands before the new paragraph and not before the
        // previous one.
        if (newPage)
            setProperty(end->cursor, "BreakType", uno::Any(style::BreakType_PAGE_BEFORE));
        end->text->insertString(end->at, toOU(text), false);
        return {};
    });
}

// The image is loaded through a GraphicProvider from its file URL and inserted at the end of the
// text with a fixed width and height; Page, Paragraph and Character map to their anchor types, and
// any other anchor is placed as a character.
Result<void> DocumentBuilder::addPicture(DocumentId document, const std::string& imagePath, Anchor anchor)
{
    return step("addPicture", [&]() -> Result<void> {
        auto end = textEnd(m_engine, document);
        if (!end)
            return end.error();
        auto provider = graphic::GraphicProvider::create(UnoEngine::of(m_engine).uno().context);
        beans::PropertyValue url = property("URL", uno::Any(fileUrl(imagePath)));
        Reference<graphic::XGraphic> picture
            = provider->queryGraphic(uno::Sequence<beans::PropertyValue>(&url, 1));
        Reference<text::XTextContent> frame(
            end->factory->createInstance("com.sun.star.text.TextGraphicObject"), UNO_QUERY_THROW);
        setProperty(frame, "Graphic", uno::Any(picture));
        setProperty(frame, "Width", uno::Any(sal_Int32(4000)));
        setProperty(frame, "Height", uno::Any(sal_Int32(3000)));
        text::TextContentAnchorType type = anchor == Anchor::Page ? text::TextContentAnchorType_AT_PAGE
            : anchor == Anchor::Paragraph                         ? text::TextContentAnchorType_AT_PARAGRAPH
            : anchor == Anchor::Character                         ? text::TextContentAnchorType_AT_CHARACTER
                                                                  : text::TextContentAnchorType_AS_CHARACTER;
        setProperty(frame, "AnchorType", uno::Any(type));
        if (anchor == Anchor::Page) {
            // Floating on the first page, placed by position rather than by the text.
            setProperty(frame, "AnchorPageNo", uno::Any(sal_Int16(1)));
            setProperty(frame, "HoriOrient", uno::Any(sal_Int16(0)));
            setProperty(frame, "HoriOrientPosition", uno::Any(sal_Int32(9000)));
            setProperty(frame, "VertOrient", uno::Any(sal_Int16(0)));
            setProperty(frame, "VertOrientPosition", uno::Any(sal_Int32(6000)));
        }
        end->text->insertTextContent(end->at, frame, false);
        return {};
    });
}

// A text frame anchored at the paragraph, inserted at the end of the text; its own text is written
// after the insertion.
Result<void> DocumentBuilder::addTextFrame(DocumentId document, const std::string& text)
{
    return step("addTextFrame", [&]() -> Result<void> {
        auto end = textEnd(m_engine, document);
        if (!end)
            return end.error();
        Reference<text::XTextFrame> frame(
            end->factory->createInstance("com.sun.star.text.TextFrame"), UNO_QUERY_THROW);
        Reference<drawing::XShape>(frame, UNO_QUERY_THROW)->setSize(awt::Size(8000, 3000));
        setProperty(frame, "AnchorType", uno::Any(text::TextContentAnchorType_AT_PARAGRAPH));
        end->text->insertTextContent(end->at, Reference<text::XTextContent>(frame, UNO_QUERY_THROW), false);
        frame->getText()->setString(toOU(text));
        return {};
    });
}

// For each i from 1 to count, a paragraph is added and then wrapped in a section; a count of 0 or
// less adds nothing. An error returns at once and leaves the sections made before it.
Result<void> DocumentBuilder::addSections(DocumentId document, int count)
{
    for (int i = 1; i <= count; ++i) {
        auto added
            = addParagraph(document, "Section " + std::to_string(i) + " holds a paragraph of its own.");
        if (!added)
            return added;
        auto inserted = step("addSections", [&]() -> Result<void> {
            auto end = textEnd(m_engine, document);
            if (!end)
                return end.error();
            // Selects back to the paragraph's start so that the insertion below, with absorb set
            // to true, encloses the new paragraph in the section.
            Reference<text::XParagraphCursor>(end->cursor, UNO_QUERY_THROW)->gotoStartOfParagraph(true);
            Reference<text::XTextContent> section(
                end->factory->createInstance("com.sun.star.text.TextSection"), UNO_QUERY_THROW);
            // Every second section (i = 2, 4, ...) gets two text columns; the column object is
            // read, changed and written back.
            if (i % 2 == 0) {
                Reference<beans::XPropertySet> props(section, UNO_QUERY_THROW);
                Reference<text::XTextColumns> columns(
                    props->getPropertyValue("TextColumns"), UNO_QUERY_THROW);
                columns->setColumnCount(2);
                props->setPropertyValue("TextColumns", uno::Any(columns));
            }
            end->text->insertTextContent(end->at, section, true);
            return {};
        });
        if (!inserted)
            return inserted;
    }
    return {};
}

// The table is sized before insertion and filled after it, with texts "Cell row.column" counted
// from 1, e.g. "Cell 2.3" for row index 1 and column index 2.
Result<void> DocumentBuilder::addTable(DocumentId document, int rows, int columns)
{
    return step("addTable", [&]() -> Result<void> {
        auto end = textEnd(m_engine, document);
        if (!end)
            return end.error();
        Reference<text::XTextTable> table(
            end->factory->createInstance("com.sun.star.text.TextTable"), UNO_QUERY_THROW);
        table->initialize(rows, columns);
        end->text->insertTextContent(end->at, Reference<text::XTextContent>(table, UNO_QUERY_THROW), false);
        uno::Sequence<uno::Sequence<uno::Any>> data(rows);
        for (int r = 0; r < rows; ++r) {
            data.getArray()[r].realloc(columns);
            for (int c = 0; c < columns; ++c)
                data.getArray()[r].getArray()[c]
                    = uno::Any(toOU("Cell " + std::to_string(r + 1) + "." + std::to_string(c + 1)));
        }
        Reference<sheet::XCellRangeData>(table, UNO_QUERY_THROW)->setDataArray(data);
        return {};
    });
}

// An embedded object is created by CLSID, sized and inserted at the end of the text.
Result<void> DocumentBuilder::addEmbeddedChart(DocumentId document)
{
    return step("addEmbeddedChart", [&]() -> Result<void> {
        auto end = textEnd(m_engine, document);
        if (!end)
            return end.error();
        Reference<text::XTextContent> object(
            end->factory->createInstance("com.sun.star.text.TextEmbeddedObject"), UNO_QUERY_THROW);
        setProperty(object, "CLSID", uno::Any(OUString("12dcae26-281f-416f-a234-c3086127382e")));
        setProperty(object, "Width", uno::Any(sal_Int32(10000)));
        setProperty(object, "Height", uno::Any(sal_Int32(6000)));
        end->text->insertTextContent(end->at, object, false);
        return {};
    });
}

std::string redSquarePng()
{
    static const unsigned char bytes[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00,
        0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x04, 0x08, 0x02, 0x00, 0x00,
        0x00, 0x26, 0x93, 0x09, 0x29, 0x00, 0x00, 0x00, 0x12, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8,
        0xcf, 0xc0, 0x80, 0x07, 0xe1, 0x93, 0x1b, 0xc1, 0xd2, 0x00, 0xb7, 0xca, 0x63, 0x9d, 0x9f, 0x4d, 0xcb,
        0x98, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    // Built with an explicit length, so the zero bytes inside the array are kept, where
    // construction from a C string would stop at the first one.
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

std::string silentWav()
{
    // 8000 samples a second and 800 samples, a tenth of a second.
    const std::uint32_t rate = 8000, samples = rate / 10;
    std::string wav;
    // Writes v as four bytes, least significant first, as the RIFF format wants.
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            wav += char((v >> (8 * i)) & 0xff);
    };
    auto u16 = [&](std::uint16_t v) {
        wav += char(v & 0xff);
        wav += char(v >> 8);
    };
    wav += "RIFF";
    // The RIFF size counts everything after these eight bytes: "WAVE" (4), the format chunk (8 +
    // 16) and the data chunk header (8), 36 in all, plus 800 data bytes, giving 836.
    u32(36 + samples);
    wav += "WAVEfmt ";
    u32(16);
    u16(1); // PCM
    u16(1); // mono
    u32(rate);
    u32(rate); // bytes per second
    u16(1); // block alignment
    u16(8); // bits per sample
    wav += "data";
    u32(samples);
    // In 8-bit PCM, samples are unsigned and 0x80 is the midpoint, so every sample is silence.
    wav.append(samples, char(0x80));
    return wav;
}

} // namespace vh::office::testing
