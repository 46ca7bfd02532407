// Builds test documents on a real office engine: new documents of each kind, their content (cells,
// charts, slides, paragraphs, pictures anchored in every way, frames, sections, long tables,
// embedded objects, media) and storing them in any format LibreOffice writes. For tests only.
//
// Every call runs on the thread that uses the engine; documents are closed through close().
#pragma once

#include "office/engine.h"

#include <set>
#include <string>

namespace vh::office::testing {

// How a picture or frame sits in a text document.
enum class Anchor { Page, Paragraph, Character, AsCharacter };

class DocumentBuilder {
public:
    explicit DocumentBuilder(Engine& engine)
        : m_engine(engine)
    { }

    Result<DocumentId> open(const std::string& path, DocumentKind kind) { return m_engine.open(path, kind); }
    Result<void> close(DocumentId document) { return m_engine.close(document); }

    // A new empty document of `kind`.
    Result<DocumentId> create(DocumentKind kind);
    // Stores the document in another format (filter names as LibreOffice knows them); with a
    // password the stored file is encrypted.
    Result<void> storeAs(DocumentId document, const std::string& path, const std::string& filter,
        const std::string& password = {});

    // Workbooks: a cell's text or number, a new sheet at the end, a chart on `sheet` drawn from
    // a range of `dataSheet`, and a block of `rows` x `columns` numbers and labels from the top left.
    Result<void> setCell(
        DocumentId document, long sheet, long column, long row, const automation::Variant& value);
    Result<void> insertSheet(DocumentId document, const std::string& name);
    Result<void> addChart(DocumentId document, long sheet, long dataSheet, const UsedArea& range);
    Result<void> fillSheet(DocumentId document, long sheet, long rows, long columns);

    // Presentations: a slide with a text (the first call fills the slide a new presentation has),
    // and a media object playing `mediaPath` on the last slide.
    Result<void> addSlide(DocumentId document, const std::string& text);
    Result<void> addMedia(DocumentId document, const std::string& mediaPath);

    // Text documents, appended at the end: a paragraph (optionally on a new page), a picture from
    // an image file, a text frame, `count` sections, a table, an embedded chart object.
    Result<void> addParagraph(DocumentId document, const std::string& text, bool newPage = false);
    Result<void> addPicture(DocumentId document, const std::string& imagePath, Anchor anchor);
    Result<void> addTextFrame(DocumentId document, const std::string& text);
    Result<void> addSections(DocumentId document, int count);
    Result<void> addTable(DocumentId document, int rows, int columns);
    Result<void> addEmbeddedChart(DocumentId document);

private:
    Engine& m_engine;
    std::set<DocumentId> m_slidesStarted;
};

// A small PNG picture (a 4x4 red square).
std::string redSquarePng();
// A short WAV sound (a tenth of a second of silence).
std::string silentWav();

} // namespace vh::office::testing
