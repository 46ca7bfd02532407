// Difficult documents in one batch: documents that LibreOffice writes with floating and anchored
// pictures, frames, many sections, long tables, embedded objects, a large workbook and a slide
// show with media, then damaged, encrypted and misnamed copies. Each is printed the way the Office
// drivers print it, on one engine that is replaced only when it dies; the results are compared
// with what `soffice --convert-to pdf` makes of the same files.
#include "office/office_model.h"
#include "office/testing/document_builder.h"
#include "platform/core/process.h"
#include "platform/printer/fake_printer_layer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

using namespace vh::office;
using namespace vh::automation;
namespace fs = std::filesystem;
using vh::office::testing::Anchor;
using vh::office::testing::DocumentBuilder;

namespace {

std::string readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

#define ASSERT_OK(expression)                                                                                \
    do {                                                                                                     \
        auto result_ = (expression);                                                                         \
        ASSERT_TRUE(result_) << #expression << ": " << result_.error().description;                          \
    } while (0)

// Writes the difficult documents into `dir`.
void buildCorpus(DocumentBuilder& b, const fs::path& dir)
{
    writeBytes(dir / "square.png", vh::office::testing::redSquarePng());
    writeBytes(dir / "chime.wav", vh::office::testing::silentWav());
    auto store = [&](DocumentId doc, std::vector<std::pair<const char*, const char*>> outputs) {
        for (auto [name, filter] : outputs)
            ASSERT_OK(b.storeAs(doc, (dir / name).string(), filter));
        ASSERT_OK(b.close(doc));
    };

    auto pictures = b.create(DocumentKind::Text);
    ASSERT_OK(pictures);
    ASSERT_OK(b.addParagraph(*pictures, "Pictures float on this page"));
    for (Anchor anchor : {Anchor::Page, Anchor::Paragraph, Anchor::Character, Anchor::AsCharacter})
        ASSERT_OK(b.addPicture(*pictures, (dir / "square.png").string(), anchor));
    ASSERT_OK(b.addTextFrame(*pictures, "A note in a frame"));
    ASSERT_OK(b.addParagraph(*pictures, "Second page of pictures", true));
    ASSERT_OK(b.addPicture(*pictures, (dir / "square.png").string(), Anchor::Page));
    store(*pictures,
        {{"floating.doc", "MS Word 97"}, {"floating.docx", "MS Word 2007 XML"},
            {"floating.rtf", "Rich Text Format"}});

    auto sections = b.create(DocumentKind::Text);
    ASSERT_OK(sections);
    ASSERT_OK(b.addParagraph(*sections, "Sections follow"));
    ASSERT_OK(b.addSections(*sections, 40));
    ASSERT_OK(b.addTable(*sections, 250, 4));
    ASSERT_OK(b.addParagraph(*sections, "After the long table"));
    store(*sections, {{"sections.doc", "MS Word 97"}, {"sections.docx", "MS Word 2007 XML"}});

    auto embedded = b.create(DocumentKind::Text);
    ASSERT_OK(embedded);
    ASSERT_OK(b.addParagraph(*embedded, "An embedded chart below"));
    ASSERT_OK(b.addEmbeddedChart(*embedded));
    store(*embedded, {{"embedded.doc", "MS Word 97"}, {"embedded.odt", "writer8"}});

    auto book = b.create(DocumentKind::Spreadsheet);
    ASSERT_OK(book);
    ASSERT_OK(b.fillSheet(*book, 0, 6000, 8));
    ASSERT_OK(b.insertSheet(*book, "Chart"));
    ASSERT_OK(b.addChart(*book, 1, 0, UsedArea {1, 0, 2, 20}));
    store(*book, {{"ledger.xls", "MS Excel 97"}, {"ledger.xlsx", "Calc MS Excel 2007 XML"}});

    auto show = b.create(DocumentKind::Presentation);
    ASSERT_OK(show);
    ASSERT_OK(b.addSlide(*show, "Opening with sound"));
    ASSERT_OK(b.addMedia(*show, (dir / "chime.wav").string()));
    ASSERT_OK(b.addSlide(*show, "Closing words"));
    store(*show, {{"show.ppt", "MS PowerPoint 97"}, {"show.pptx", "Impress MS PowerPoint 2007 XML"}});

    auto secret = b.create(DocumentKind::Text);
    ASSERT_OK(secret);
    ASSERT_OK(b.addParagraph(*secret, "Secret minutes"));
    ASSERT_OK(b.storeAs(*secret, (dir / "protected.doc").string(), "MS Word 97", "letmein"));
    ASSERT_OK(b.storeAs(*secret, (dir / "protected.odt").string(), "writer8", "letmein"));
    ASSERT_OK(b.close(*secret));
    auto secretBook = b.create(DocumentKind::Spreadsheet);
    ASSERT_OK(secretBook);
    ASSERT_OK(b.setCell(*secretBook, 0, 0, 0, Variant("Salaries")));
    ASSERT_OK(b.storeAs(*secretBook, (dir / "protected.xls").string(), "MS Excel 97", "letmein"));
    ASSERT_OK(b.close(*secretBook));

    // Damaged copies: cut in half, or with a run of bytes inverted in the middle.
    for (const char* name : {"floating.doc", "sections.docx", "ledger.xlsx"}) {
        std::string bytes = readBytes(dir / name);
        writeBytes(dir / ("truncated-" + std::string(name)), bytes.substr(0, bytes.size() / 2));
    }
    for (const char* name : {"floating.doc", "ledger.xls", "show.ppt", "sections.docx"}) {
        std::string bytes = readBytes(dir / name);
        for (std::size_t at = bytes.size() / 3; at < bytes.size() / 3 + 2048 && at < bytes.size(); at += 7)
            bytes[at] = char(~bytes[at]);
        writeBytes(dir / ("flipped-" + std::string(name)), bytes);
    }
    // A picture and a presentation under a Word document's name.
    writeBytes(dir / "picture.doc", vh::office::testing::redSquarePng());
    fs::copy_file(dir / "show.ppt", dir / "slides-named.doc");
}

ApplicationKind applicationFor(const std::string& name)
{
    std::string ext = fs::path(name).extension().string();
    if (ext == ".xls" || ext == ".xlsx")
        return ApplicationKind::Excel;
    if (ext == ".ppt" || ext == ".pptx")
        return ApplicationKind::PowerPoint;
    return ApplicationKind::Word;
}

// Prints one document as the Office drivers do: Word and PowerPoint the whole document, Excel
// every sheet that is not blank, each on its own. Returns the number of jobs or the first error.
vh::Result<int> printLikeTheDrivers(const ObjectPtr& app, ApplicationKind kind, const std::string& path)
{
    const char* collection = kind == ApplicationKind::Word ? "Documents"
        : kind == ApplicationKind::Excel                   ? "Workbooks"
                                                           : "Presentations";
    auto documents = getObject(app, collection);
    if (!documents)
        return documents.error();
    auto opened = call(*documents, "Open", {}, {{"fileName", path}, {"ReadOnly", true}});
    if (!opened)
        return opened.error();
    ObjectPtr document = *opened->toObject();
    int jobs = 0;
    if (kind != ApplicationKind::Excel) {
        auto printed = call(document, "PrintOut");
        if (!printed)
            return printed.error();
        ++jobs;
    } else {
        auto sheets = getObject(document, "Sheets");
        if (!sheets)
            return sheets.error();
        auto counted = get(*sheets, "Count");
        long count = counted && counted->toLong() ? *counted->toLong() : 0;
        for (long i = 1; i <= count; ++i) {
            auto sheet = call(*sheets, "Item", {Variant::int32(i)});
            if (!sheet)
                return sheet.error();
            auto used = getObject(*sheet->toObject(), "UsedRange");
            auto charts = getObject(*sheet->toObject(), "ChartObjects");
            if (!used || !charts)
                return used ? charts.error() : used.error();
            auto cellCount = get(*used, "Count"), first = get(*used, "Cells", {1, 1});
            auto chartCount = get(*charts, "Count");
            bool blank = cellCount && cellCount->toLong() && *cellCount->toLong() == 1 && first
                && first->toString() && first->toString()->empty() && chartCount && chartCount->toLong()
                && *chartCount->toLong() == 0;
            if (blank)
                continue;
            auto printed = call(*sheet->toObject(), "PrintOut", {}, {{"ActivePrinter", "PRINZO"}});
            if (!printed)
                return printed.error();
            ++jobs;
        }
    }
    auto closed = call(document, "Close");
    if (!closed)
        return closed.error();
    return jobs;
}

TEST(OfficeCorpus, ConvertsWhatLibreOfficeConvertsAndRefusesTheRestWithTheirErrors)
{
    fs::path dir = fs::temp_directory_path() / ("office-corpus-" + std::to_string(getpid()));
    fs::path docs = dir / "docs", pdfs = dir / "soffice";
    fs::create_directories(docs);
    auto started = Engine::start({});
    ASSERT_TRUE(started) << started.error().description;
    std::shared_ptr<Engine> engine(std::move(*started));
    {
        DocumentBuilder builder(*engine);
        buildCorpus(builder, docs);
    }
    if (HasFatalFailure())
        return;
    fs::remove(docs / "square.png");
    fs::remove(docs / "chime.wav");

    // What LibreOffice's own converter makes of them, with a profile of its own.
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(docs))
        files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    // It names each PDF after the document's stem, so it sees each document under a name whose
    // stem is the whole file name.
    auto stem = [](std::string file) {
        std::replace(file.begin(), file.end(), '.', '-');
        return file;
    };
    fs::create_directories(dir / "links");
    std::vector<std::string> arguments = {"-env:UserInstallation=file://" + (dir / "profile").string(),
        "--headless", "--convert-to", "pdf", "--outdir", pdfs.string()};
    for (const auto& file : files) {
        fs::path link = dir / "links" / (stem(file) + fs::path(file).extension().string());
        fs::create_symlink(docs / file, link);
        arguments.push_back(link.string());
    }
    auto soffice
        = vh::runProcess({.program = "soffice", .arguments = arguments, .output = vh::Output::Discard},
            std::chrono::milliseconds(240000));
    ASSERT_TRUE(soffice && soffice->success());
    std::set<std::string> sofficeMade;
    for (const auto& file : files)
        if (fs::exists(pdfs / (stem(file) + ".pdf")))
            sofficeMade.insert(file);

    // The batch: damaged documents first, so that a document that ends the engine comes early.
    std::stable_partition(files.begin(), files.end(),
        [](const std::string& f) { return f.rfind("truncated-", 0) == 0 || f.rfind("flipped-", 0) == 0; });
    vh::printer::FakePrinterLayer printers {{"PRINZO"}, "PRINZO"};
    auto context = std::make_shared<EngineContext>();
    context->engine = engine;
    context->printers = &printers;
    context->scratchFolder = dir.string();
    std::map<std::string, long> failures;
    std::set<std::string> converted;
    int replaced = 0;
    for (const auto& file : files) {
        SCOPED_TRACE(file);
        auto kind = applicationFor(file);
        auto begun = std::chrono::steady_clock::now();
        auto printed = printLikeTheDrivers(makeApplication(kind, context), kind, (docs / file).string());
        disposeModels(*context);
        if (printed && *printed > 0) {
            converted.insert(file);
            continue;
        }
        failures[file] = printed ? 0 : printed.error().number;
        if (!printed && printed.error().number == errors::ServerGone) {
            // The engine died under the document: it failed fast, and a new engine takes the rest.
            EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(60));
            auto fresh = Engine::start({});
            ASSERT_TRUE(fresh) << fresh.error().description;
            context = std::make_shared<EngineContext>(*context);
            context->engine = std::shared_ptr<Engine>(std::move(*fresh));
            ++replaced;
        }
    }

    std::printf("difficult documents: %zu; converted through the office objects: %zu; by soffice "
                "--convert-to: %zu; engines replaced: %d\n",
        files.size(), converted.size(), sofficeMade.size(), replaced);
    for (const auto& [file, number] : failures)
        std::printf("  %s: error %ld%s\n", file.c_str(), number,
            sofficeMade.count(file) ? " (soffice converts it)" : "");

    // Everything LibreOffice's converter makes a PDF of, we print, but documents under another
    // application's name, which the drivers refuse as Office does.
    for (const auto& file : sofficeMade) {
        if (file != "picture.doc" && file != "slides-named.doc") {
            EXPECT_TRUE(converted.count(file)) << file << " converts with soffice but not here";
        }
    }
    for (const char* file : {"floating.doc", "floating.docx", "floating.rtf", "sections.doc", "sections.docx",
             "embedded.doc", "embedded.odt", "ledger.xls", "ledger.xlsx", "show.ppt", "show.pptx"})
        EXPECT_TRUE(converted.count(file)) << file;
    // Whatever does not print fails with an error the drivers report as designed: the file is
    // password-protected (5408) or unusable (4605), never a generic failure.
    for (const auto& [file, number] : failures)
        EXPECT_EQ(
            number, file.rfind("protected.", 0) == 0 ? errors::PasswordProtected : errors::DocumentUnusable)
            << file;
    for (const char* file : {"protected.doc", "protected.odt", "protected.xls"})
        EXPECT_EQ(failures[file], errors::PasswordProtected) << file;
    for (const char* file : {"picture.doc", "slides-named.doc"})
        EXPECT_EQ(failures[file], errors::DocumentUnusable) << file;

    // The large workbook prints its data sheet and its chart sheet, each on its own.
    std::map<std::string, int> jobsByTitle;
    for (const auto& job : printers.submitted())
        ++jobsByTitle[job.title];
    EXPECT_EQ(jobsByTitle["ledger.xls"], 2);
    context.reset();
    engine.reset();
    fs::remove_all(dir);
}

} // namespace
