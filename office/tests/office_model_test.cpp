// The object models on one real engine: answers from real documents, printing onto a recording
// printer layer, and the error numbers callers dispatch on.
#include "office/office_model.h"
#include "office/tests/fixtures.h"
#include "platform/core/process.h"
#include "platform/printer/fake_printer_layer.h"

#include <gtest/gtest.h>

#include <csignal>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iconv.h>

using namespace vh::office;
using namespace vh::automation;

namespace {

class OfficeModel : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // As in the office service: a write to an engine that has just ended is an error to
        // report, not the end of this process.
        std::signal(SIGPIPE, SIG_IGN);
        // The folder name carries the process id, so two test processes running at once never
        // share fixture or job files.
        s_dir = std::filesystem::temp_directory_path() / ("office-model-" + std::to_string(getpid()));
        std::filesystem::create_directories(s_dir);
        auto engine = Engine::start({});
        ASSERT_TRUE(engine) << engine.error().description;
        // The engine is held as a shared pointer so that each test's context can share the one
        // engine started here; if starting or building fails, s_engine stays empty or half-ready
        // and every test's SetUp stops at its first assertion.
        s_engine = std::shared_ptr<Engine>(std::move(*engine));
        auto built = vh::office::testing::buildFixtures(*s_engine, s_dir.string());
        ASSERT_TRUE(built) << built.error().description;
    }
    static void TearDownTestSuite()
    {
        // The engine is released before its folder is removed, and only after every test in the
        // suite has run.
        s_engine.reset(); // ends LibreOffice
        std::filesystem::remove_all(s_dir);
    }
    // Each test gets a fresh context on the shared engine, with this fixture's own recording
    // printer layer and the suite folder as scratch space, so submitted() lists only the current
    // test's jobs.
    void SetUp() override
    {
        ASSERT_TRUE(s_engine);
        m_context = std::make_shared<EngineContext>();
        m_context->engine = s_engine;
        // The context keeps a plain pointer to the member printer layer, so it must not be used
        // after this fixture is gone; TearDown disposes the models first.
        m_context->printers = &m_printers;
        m_context->scratchFolder = s_dir.string();
    }
    void TearDown() override { disposeModels(*m_context); }

    std::string path(const char* name) { return (s_dir / name).string(); }
    // Makes a new application for each document and keeps it in m_apps so it lives until the test
    // ends, then calls Open on the named collection with the file as a named argument; a failed
    // open is recorded and yields a null pointer for the caller to assert on.
    ObjectPtr open(ApplicationKind kind, const char* collection, const char* name)
    {
        auto app = makeApplication(kind, m_context);
        m_apps.push_back(app);
        auto opened = call(*getObject(app, collection), "Open", {}, {{"fileName", path(name)}});
        EXPECT_TRUE(opened) << name << ": " << opened.error().description;
        return opened ? *opened->toObject() : ObjectPtr();
    }
    // The text pdftotext finds in a job, a PDF; each page ends with a form feed.
    std::string jobText(const std::string& document)
    {
        // rfind from position 0 matches only at the start, so this checks that the job begins with
        // the PDF header.
        EXPECT_EQ(document.rfind("%PDF-", 0), 0u) << "the job is handed over as a PDF";
        // Both files have fixed names, so each call overwrites the previous job, and images()
        // always inspects the most recent one.
        std::string pdf = (s_dir / "job.pdf").string(), txt = (s_dir / "job.txt").string();
        std::ofstream(pdf, std::ios::binary) << document;
        auto text = vh::runProcess(
            {.program = "pdftotext", .arguments = {pdf, txt}, .output = vh::Output::Discard});
        EXPECT_TRUE(text && text->success());
        std::ifstream in(txt);
        // If pdftotext failed, the file may be missing and the result is then an empty string,
        // which makes the page and text checks fail rather than crash.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The images in the PDF of the last jobText() call.
    int images()
    {
        std::string list = (s_dir / "images.txt").string();
        auto run = vh::runProcess({.program = "pdfimages",
            .arguments = {"-list", (s_dir / "job.pdf").string()},
            .output = vh::Output::ToFile,
            .outputFile = list});
        EXPECT_TRUE(run && run->success());
        std::ifstream in(list);
        int lines = 0;
        for (std::string line; std::getline(in, line);)
            ++lines;
        // pdfimages -list prints two heading lines, then one line per image: 3 lines read means 1
        // image.
        return lines - 2; // a header line and a rule
    }
    static int pages(const std::string& text)
    {
        // Every page ends with a form feed, so a three-page job such as "A\fB\fC\f" counts 3.
        return static_cast<int>(std::count(text.begin(), text.end(), '\f'));
    }

    static inline std::filesystem::path s_dir;
    static inline std::shared_ptr<Engine> s_engine;
    // Two printers are known, and the second argument names the default; the tests expect
    // untargeted jobs to go to Laser and sheets sent with ActivePrinter to go to PRINZO.
    vh::printer::FakePrinterLayer m_printers {{"PRINZO", "Laser"}, "Laser"};
    std::shared_ptr<EngineContext> m_context;
    std::vector<ObjectPtr> m_apps;
};

TEST_F(OfficeModel, PrintsRealDocumentsWithPagesAndText)
{
    struct Case {
        const char* file;
        ApplicationKind kind;
        const char* collection;
        int pages;
        const char* text;
        // Most cases carry no picture, so the image count defaults to zero.
        int images = 0;
    };
    const Case cases[] = {
        {"multipage.doc", ApplicationKind::Word, "Documents", 3, "Charlie third page"},
        {"table image.doc", ApplicationKind::Word, "Documents", 1, "Gadget", 1},
        {"letter.rtf", ApplicationKind::Word, "Documents", 1, "Inventory report", 1},
        {"utf8.txt", ApplicationKind::Word, "Documents", 1, "Grüße aus Köln"},
        {"cp1252.txt", ApplicationKind::Word, "Documents", 1, "Grüße aus Köln"},
        {"page.htm", ApplicationKind::Word, "Documents", 1, "Hypertext greeting"},
        // Laid out as the command-line converter lays out a web page: read as a word processor's
        // document it takes 5 pages, its table's rows closer together; laid out hidden,
        // 7, the table's first column too narrow for its keys.
        {"manual.html", ApplicationKind::Word, "Documents", 6, "right arrow key"},
        // A translucent picture comes as one opaque picture, without a transparency mask: the
        // printer's PDF levels know no transparency.
        {"translucent.htm", ApplicationKind::Word, "Documents", 1, "Under glass", 1},
        {"data.csv", ApplicationKind::Excel, "Workbooks", 1, "Pears"},
        {"slides.ppt", ApplicationKind::PowerPoint, "Presentations", 2, "Outlook and plans"},
        {"show.pps", ApplicationKind::PowerPoint, "Presentations", 2, "Quarterly results"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto document = open(c.kind, c.collection, c.file);
        ASSERT_TRUE(document);
        // PrintOut with no arguments goes to the default printer, and the job's title is expected
        // to be the bare file name.
        auto printed = call(document, "PrintOut");
        ASSERT_TRUE(printed) << printed.error().description;
        ASSERT_FALSE(m_printers.submitted().empty());
        // Earlier cases' jobs stay in the list, so the last entry is the job this case just
        // submitted.
        const auto& job = m_printers.submitted().back();
        EXPECT_EQ(job.title, c.file);
        EXPECT_EQ(job.printer, "Laser") << "the default printer";
        std::string text = jobText(job.document);
        EXPECT_EQ(pages(text), c.pages);
        EXPECT_NE(text.find(c.text), std::string::npos);
        EXPECT_EQ(images(), c.images);
        EXPECT_TRUE(call(document, "Close"));
    }
}

// Plain text in a legacy code page prints with the words of the same text in UTF-8.
TEST_F(OfficeModel, PrintsPlainTextInTheCodePageItWasWrittenIn)
{
    // Converts UTF-8 to the named encoding with iconv into a buffer of four output bytes per input
    // byte, then trims the unused tail: for "Ab" in KOI8-R the buffer is 8 bytes, 6 stay unused,
    // and the result is 2 bytes.
    auto encode = [](std::string_view utf8, const char* encoding) {
        iconv_t converter = iconv_open(encoding, "UTF-8");
        std::string out(utf8.size() * 4, '\0');
        char* in = const_cast<char*>(utf8.data());
        char* target = out.data();
        std::size_t inLeft = utf8.size(), outLeft = out.size();
        EXPECT_NE(iconv(converter, &in, &inLeft, &target, &outLeft), std::size_t(-1)) << encoding;
        iconv_close(converter);
        out.resize(out.size() - outLeft);
        return out;
    };
    struct Case {
        const char* file;
        ApplicationKind kind;
        const char* encoding;
        std::string_view text;
    };
    const Case cases[] = {
        {"rashomon.txt", ApplicationKind::Word, "SHIFT_JIS",
            "羅生門\n芥川龍之介\nある日の暮方の事である。一人の下人が、羅生門の下で雨やみを待っていた。\n"},
        {"sunzi.txt", ApplicationKind::Word, "BIG5",
            "孫子兵法\n孫子曰：兵者，國之大事，死生之地，存亡之道。\n"},
        {"bingfa.txt", ApplicationKind::Word, "GBK",
            "孙子兵法\n孙子曰：兵者，国之大事，死生之地，存亡之道。\n"},
        {"unsu.txt", ApplicationKind::Word, "EUC-KR",
            "운수 좋은 날\n새침하게 흐린 품이 눈이 올 듯하더니 눈은 아니 오고\n"},
        {"voina.txt", ApplicationKind::Word, "KOI8-R",
            "Война и мир\nГенуя и Лукка стали не больше, как поместьями фамилии Бонапарте.\n"},
        {"odysseia.txt", ApplicationKind::Word, "ISO-8859-7",
            "Η Οδύσσεια\nΤον άνδρα πες μου, Μούσα, τον πολύτροπο, που τόσο πολύ περιπλανήθηκε.\n"},
        {"unicode.txt", ApplicationKind::Word, "UTF-16", "Война и мир\nЛев Толстой\n"},
        {"tenki.csv", ApplicationKind::Excel, "SHIFT_JIS", "id,text\n1,本日はいい天気\n2,東京都\n3,テスト\n"},
        {"mir.csv", ApplicationKind::Excel, "UTF-16", "id,text\n1,Война и мир\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The fixture file is written here in its legacy encoding, overwriting any earlier file of
        // that name.
        std::ofstream(path(c.file), std::ios::binary) << encode(c.text, c.encoding);
        // Spreadsheet cases open through the workbook collection; all other cases open as
        // word-processor documents.
        auto document = open(c.kind, c.kind == ApplicationKind::Word ? "Documents" : "Workbooks", c.file);
        ASSERT_TRUE(document);
        ASSERT_TRUE(call(document, "PrintOut"));
        std::string text = jobText(m_printers.submitted().back().document);
        std::string_view rest = c.text;
        // Splits the UTF-8 original on space, comma and newline, then checks each piece in the
        // printed text; full-width punctuation is not a separator, so each line of the Chinese and
        // Japanese texts must appear whole.
        while (!rest.empty()) {
            auto end = rest.find_first_of(" ,\n");
            std::string_view word = rest.substr(0, end);
            if (!word.empty()) {
                EXPECT_NE(text.find(word), std::string::npos) << word << " in:\n" << text;
            }
            // With no separator left, the whole rest is consumed; otherwise the separator is
            // skipped too, and the empty piece after a trailing newline ends the loop.
            rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        }
        EXPECT_TRUE(call(document, "Close"));
    }
}

TEST_F(OfficeModel, AnswersSheetQuestionsAndPrintsOneSheetAlone)
{
    // workbook.xls is expected to hold three sheets: a blank first sheet, a filled table on the
    // second and a chart on the third.
    auto workbook = open(ApplicationKind::Excel, "Workbooks", "workbook.xls");
    ASSERT_TRUE(workbook);
    auto sheets = getObject(workbook, "Sheets");
    ASSERT_TRUE(sheets);
    EXPECT_EQ(*get(*sheets, "Count")->toLong(), 3);
    struct Case {
        long index;
        bool empty;
        const char* text;
    };
    // Sheet 1 must count as empty, while sheets 2 and 3 are each printed alone and checked for
    // their own words.
    for (Case c : {Case {1, true, nullptr}, Case {2, false, "Plums"}, Case {3, false, "Apples"}}) {
        SCOPED_TRACE(c.index);
        auto sheet = call(*sheets, "Item", {Variant::int32(c.index)})->toObject();
        ASSERT_TRUE(sheet);
        auto used = getObject(*sheet, "UsedRange");
        auto count = *get(*used, "Count")->toLong();
        auto first = *get(*used, "cells", {1, 1})->toString();
        auto charts = *get(*getObject(*sheet, "chartobjects"), "Count")->toLong();
        // A sheet counts as empty only when its used range is the single cell A1, that cell is
        // blank and it has no charts, so a sheet with only a chart is not empty.
        EXPECT_EQ(count == 1 && first.empty() && charts == 0, c.empty);
        if (c.empty)
            continue;
        // Counting jobs before and after printing proves that printing one sheet submits exactly
        // one job.
        std::size_t before = m_printers.submitted().size();
        // The target printer is passed as the named argument ActivePrinter, and the job must go
        // there instead of to the default.
        ASSERT_TRUE(call(*sheet, "PrintOut", {}, {{"ActivePrinter", "PRINZO"}}));
        ASSERT_EQ(m_printers.submitted().size(), before + 1);
        const auto& job = m_printers.submitted().back();
        EXPECT_EQ(job.printer, "PRINZO");
        std::string text = jobText(job.document);
        EXPECT_EQ(pages(text), 1) << "the workbook prints on two pages";
        EXPECT_NE(text.find(c.text), std::string::npos);
        // The filled sheet's job holds no chart axis; the chart sheet's job no table header.
        EXPECT_EQ(text.find(c.index == 2 ? "35" : "Fruit"), std::string::npos) << text;
    }
    // A workbook with nothing in it still reports a used range of one cell, the case that the
    // emptiness rule above relies on.
    auto blank = open(ApplicationKind::Excel, "Workbooks", "blank.xls");
    auto only = call(*getObject(blank, "Sheets"), "Item", {1})->toObject();
    EXPECT_EQ(*get(*getObject(*only, "UsedRange"), "Count")->toLong(), 1);
}

// A page prints as it shows: a form control with its value as the page's own text (a form field
// is left for the reader to draw, its appearance empty, and the printer's rewrite drops it), and a
// comment not as a note on the page, as the profile's export settings have it.
TEST_F(OfficeModel, PrintedPagesHoldWhatThePageShows)
{
    auto workbook = open(ApplicationKind::Excel, "Workbooks", "form.fods");
    ASSERT_TRUE(workbook);
    ASSERT_TRUE(call(workbook, "PrintOut"));
    ASSERT_FALSE(m_printers.submitted().empty());
    std::string text = jobText(m_printers.submitted().back().document);
    // pdftotext sees the control's value in the page text.
    ASSERT_NE(text.find("Quokka"), std::string::npos) << "the control is on the page: " << text;
    // What Ghostscript finds on the page, as the printer reads the job.
    std::string drawn = (s_dir / "drawn.txt").string();
    // Ghostscript's txtwrite device gives a second reading of the same job, independent of
    // pdftotext, of the text actually drawn on the page.
    auto gs = vh::runProcess({.program = "gs",
        .arguments = {"-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sDEVICE=txtwrite", "-sOutputFile=" + drawn,
            (s_dir / "job.pdf").string()},
        .output = vh::Output::Discard});
    ASSERT_TRUE(gs && gs->success());
    std::ifstream in(drawn);
    std::string words(std::istreambuf_iterator<char>(in), {});
    EXPECT_NE(words.find("Quokka"), std::string::npos) << words;
    EXPECT_TRUE(call(workbook, "Close"));

    auto commented = open(ApplicationKind::Word, "Documents", "commented.rtf");
    ASSERT_TRUE(commented);
    ASSERT_TRUE(call(commented, "PrintOut"));
    // The reference is taken before jobText writes the file, and the raw PDF bytes are searched
    // directly below.
    const std::string& job = m_printers.submitted().back().document;
    EXPECT_NE(jobText(job).find("Hello"), std::string::npos);
    // A PDF annotation object carries the /Annot key, so its absence in the raw bytes means the
    // comment did not become a note on the page.
    EXPECT_EQ(job.find("/Annot"), std::string::npos) << "the comment is a note on the page";
    EXPECT_TRUE(call(commented, "Close"));
}

// The batch printer's calls: every member by its fixed identifier, with the argument lists it
// passes (omitted ones as Missing), each document printed to the default printer.
TEST_F(OfficeModel, MembersCalledByIdentifierPrintToTheDefaultPrinter)
{
    // Invokes a member by its numeric identifier, records a failure with that number, and returns
    // an empty Variant on error so that the next object check stops the test.
    auto byId
        = [](const ObjectPtr& object, DispatchId id, CallKind kind, std::vector<Variant> arguments = {}) {
              auto result = invokeById(object, id, kind, std::move(arguments));
              EXPECT_TRUE(result) << "#" << id << ": " << result.error().description;
              return result ? *result : Variant();
          };
    // Builds a list of placeholders standing for omitted arguments, which the positional calls
    // below then fill in part by part.
    auto missing = [](std::size_t count) { return std::vector<Variant>(count, Variant::missing()); };
    const Variant zero = Variant::int32(0), one = Variant::int32(1), none("");

    auto word = makeApplication(ApplicationKind::Word, m_context);
    byId(word, 23, CallKind::PropertyPut, {true});
    auto documents = byId(word, 6, CallKind::PropertyGet).toObject();
    ASSERT_TRUE(documents);
    // Twelve positional arguments: the path first, a 16-bit 1 third, and Missing everywhere else.
    auto open = missing(12);
    open[0] = path("multipage.doc");
    open[2] = Variant::int16(1);
    auto document = byId(*documents, 15, CallKind::Method, open).toObject();
    ASSERT_TRUE(document);
    // The call passes eighteen positional arguments, and its job is one of the two multipage.doc
    // jobs checked below.
    byId(*document, 444, CallKind::Method,
        {zero, zero, zero, none, none, none, zero, one, none, zero, zero, zero, none, zero, one, one, zero,
            zero});
    // Word's own PrintOut takes Background first; without a file name it prints the active document.
    EXPECT_TRUE(call(word, "PrintOut", {false}));
    // After these three zero arguments, the collection's Count must be 0, so this call closes the
    // document.
    byId(*document, 1105, CallKind::Method, {zero, zero, zero});
    EXPECT_EQ(*get(*documents, "Count")->toLong(), 0) << "the document is closed";

    auto excel = makeApplication(ApplicationKind::Excel, m_context);
    byId(excel, 558, CallKind::PropertyPut, {true});
    auto workbooks = byId(excel, 572, CallKind::PropertyGet).toObject();
    ASSERT_TRUE(workbooks);
    // The same vector is reused and refilled with thirteen Missing arguments for the workbook
    // collection's open.
    open = missing(13);
    open[0] = path("workbook.xls");
    open[2] = Variant::int16(1);
    auto workbook = byId(*workbooks, 682, CallKind::Method, open).toObject();
    ASSERT_TRUE(workbook);
    // Eight Missing arguments print the whole workbook as one two-page job, the third one
    // expected.
    byId(*workbook, 1772, CallKind::Method, missing(8));

    auto powerpoint = makeApplication(ApplicationKind::PowerPoint, m_context);
    byId(powerpoint, 2030, CallKind::PropertyPut, {one});
    auto presentations = byId(powerpoint, 2001, CallKind::PropertyGet).toObject();
    ASSERT_TRUE(presentations);
    // The presentation is opened with four positional arguments: the path, then 1, 0, 0.
    auto presentation
        = byId(*presentations, 2004, CallKind::Method, {path("slides.ppt"), one, zero, zero}).toObject();
    ASSERT_TRUE(presentation);
    byId(*presentation, 2034, CallKind::Method, {Variant::int32(-1), Variant::int32(-1), none, zero, zero});
    byId(*presentation, 2039, CallKind::Method);

    struct Expected {
        const char* title;
        int pages;
        const char* text;
    };
    // Jobs are expected in call order: two from the word processor, then the workbook, then the
    // slides; the count is asserted first so that indexing stays in bounds.
    const Expected expected[] = {
        {"multipage.doc", 3, "Bravo second page"},
        {"multipage.doc", 3, "Alpha first page"},
        {"workbook.xls", 2, "Plums"},
        {"slides.ppt", 2, "Outlook and plans"},
    };
    ASSERT_EQ(m_printers.submitted().size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].title);
        const auto& job = m_printers.submitted()[i];
        EXPECT_EQ(job.printer, "Laser");
        EXPECT_EQ(job.title, expected[i].title);
        std::string text = jobText(job.document);
        EXPECT_EQ(pages(text), expected[i].pages);
        EXPECT_NE(text.find(expected[i].text), std::string::npos);
    }
    // An identifier that names no member fails with MemberNotFound rather than returning an empty
    // value.
    EXPECT_EQ(invokeById(word, 9999, CallKind::PropertyGet).error().number, errors::MemberNotFound);
}

TEST_F(OfficeModel, ReportsTheErrorNumbersCallersDispatchOn)
{
    struct Case {
        const char* file;
        long number;
    };
    // Each failure must carry its own number: a spreadsheet opened as a word-processor document
    // counts as unusable, just as a corrupt file does.
    for (Case c : {Case {"missing.doc", errors::FileNotFound}, Case {"corrupt.doc", errors::DocumentUnusable},
             Case {"protected.doc", errors::PasswordProtected},
             Case {"workbook.xls", errors::DocumentUnusable}}) {
        SCOPED_TRACE(c.file);
        // A fresh application is made for each case, so an earlier failure cannot affect the next
        // open.
        auto app = makeApplication(ApplicationKind::Word, m_context);
        auto opened = call(*getObject(app, "Documents"), "Open", {}, {{"fileName", path(c.file)}});
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().number, c.number);
        // The description must name the file, so a caller's message can say which document failed.
        EXPECT_NE(opened.error().description.find(c.file), std::string::npos);
    }
    // An engine whose program cannot be started fails with CantCreateObject, the number callers
    // get when no object can be made.
    auto started = Engine::start({.program = "/nonexistent/soffice.bin"});
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().number, errors::CantCreateObject);
}

} // namespace
