// Batch printing through the Office applications, the queue file and Word's toolbar files.
#include "utility/sheet/settings/batch.h"

#include "common/prinzo_install.h"
#include "common/private_profile.h"
#include "common/registry.h"
#include "platform/automation/dispatch_ids.h"
#include "platform/core/files.h"
#include "platform/core/paths.h"
#include "platform/core/text.h"

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace vh::inkrest {

using automation::CallKind;
using automation::invokeById;
using automation::ObjectPtr;
using automation::Variant;
namespace dispid = automation::dispid;

namespace {

// Creates the application; false (after its message) when it cannot be created.
ObjectPtr createApplication(
    PageUi& ui, automation::ObjectFactory& factory, const std::string& progId, std::string_view failure)
{
    // Both a failed creation and a successful one that yields a null object count as failure.
    auto app = factory.createObject(progId);
    if (!app || !*app) {
        ui.message(failure);
        return nullptr;
    }
    return *app;
}

// An error passes through unchanged; otherwise toObject converts the variant, and may itself fail.
Result<ObjectPtr> objectOf(Result<Variant> value)
{
    if (!value)
        return value.error();
    return value->toObject();
}

// Keeps only success or the error; the value returned by the call is dropped.
Result<void> done(Result<Variant> value)
{
    if (!value)
        return value.error();
    return {};
}

// The file error of the toolkit, which names no file.
std::string fileErrorText(int err)
{
    // Any errno other than these, EBUSY for instance, gets the sharing-violation text.
    switch (err) {
    case ENOENT:
        return "an unnamed file was not found.";
    case EACCES:
    case EPERM:
    case EROFS:
        return "Access to an unnamed file was denied.";
    default:
        return "A sharing violation occurred while accessing an unnamed file.";
    }
}

constexpr std::string_view kOfficeXpKey = "Software\\Microsoft\\Office\\10.0\\Common\\InstallRoot";
constexpr std::string_view kOffice2000Key = "Software\\Microsoft\\Office\\9.0\\Common\\InstallRoot";

} // namespace

std::vector<std::string> parseQueueFile(std::string_view bytes)
{
    // With no zero byte, find gives npos and substr keeps the whole text.
    bytes = bytes.substr(0, bytes.find('\0'));
    std::vector<std::string> queue;
    std::string entry;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char c = bytes[i];
        if (c == '\r' || c == '\n') {
            // Every line end pushes an entry, even an empty one: "\n\n" gives two empty paths.
            queue.push_back(std::move(entry));
            entry.clear();
            // Only the LF of a CR LF pair belongs to the line end; anything else starts the next line.
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
        } else {
            entry += c;
        }
    }
    // Example: "a.doc\r\nb.xls\rc" gives "a.doc" (the LF skipped), then "b.xls" at the lone CR;
    // "c" has one character and is dropped.
    if (entry.size() > 4)
        queue.push_back(std::move(entry));
    return queue;
}

std::string queueFileText(const std::vector<std::string>& queue)
{
    std::string text;
    for (const auto& entry : queue)
        text += entry + "\r\n";
    return text;
}

std::vector<std::string> LoadQueue(const PageContext& context)
{
    auto bytes = readFile(context.path(prinzo::kBatchFile));
    return bytes ? parseQueueFile(*bytes) : std::vector<std::string>();
}

Outcome SaveQueue(const PageContext& context, const std::vector<std::string>& queue)
{
    // The write's error is dropped; the caller learns only Failure.
    return writeFileAtomic(context.path(prinzo::kBatchFile), queueFileText(queue)) ? Outcome::Success
                                                                                   : Outcome::Failure;
}

OfficeApplication applicationFor(std::string_view path)
{
    // "doc" alone, three characters, is still Word; "report.docx" ends in "ocx" and gives None;
    // "FILE.XLS" gives Excel.
    if (path.size() < 3)
        return OfficeApplication::None;
    std::string ending = text::lowerAscii(path.substr(path.size() - 3));
    if (ending == "doc")
        return OfficeApplication::Word;
    if (ending == "xls")
        return OfficeApplication::Excel;
    if (ending == "ppt")
        return OfficeApplication::PowerPoint;
    return OfficeApplication::None;
}

Result<void> BatchPrintWord(PageUi& ui, automation::ObjectFactory& factory, const std::string& path)
{
    ObjectPtr app = createApplication(ui, factory, "Word.Application", "Failed to open Word Application");
    // The failure message is already shown; an empty Result lets BatchPrint move on to the next
    // document.
    if (!app)
        return {};
    if (auto r = done(invokeById(app, dispid::kWordVisible, CallKind::PropertyPut, {Variant(true)})); !r)
        return r;
    auto documents = objectOf(invokeById(app, dispid::kWordDocuments, CallKind::PropertyGet));
    if (!documents)
        return documents.error();
    const Variant missing = Variant::missing();
    // Open takes its twelve arguments by position, so every unset one is passed as missing to keep
    // the rest in place.
    auto document = objectOf(invokeById(*documents, dispid::kDocumentsOpen, CallKind::Method,
        {Variant(path), missing, Variant::int16(1), missing, missing, missing, missing, missing, missing,
            missing, missing, missing}));
    if (!document)
        return document.error();
    // Shorthand for the many 32-bit integer arguments of PrintOut and Close.
    auto i = [](long v) { return Variant::int32(v); };
    if (auto r = done(invokeById(*document, dispid::kDocumentPrintOut, CallKind::Method,
            {i(0), i(0), i(0), Variant(""), Variant(""), Variant(""), i(0), i(1), Variant(""), i(0), i(0),
                i(0), Variant(""), i(0), i(1), i(1), i(0), i(0)}));
        !r)
        return r;
    // Close runs only after PrintOut succeeded, and its result is the function's result.
    return done(invokeById(*document, dispid::kDocumentClose, CallKind::Method, {i(0), i(0), i(0)}));
}

Result<void> BatchPrintExcel(PageUi& ui, automation::ObjectFactory& factory, const std::string& path)
{
    ObjectPtr app = createApplication(ui, factory, "Excel.Application", "Failed to open Excel Application");
    if (!app)
        return {};
    if (auto r = done(invokeById(app, dispid::kExcelVisible, CallKind::PropertyPut, {Variant(true)})); !r)
        return r;
    auto workbooks = objectOf(invokeById(app, dispid::kExcelWorkbooks, CallKind::PropertyGet));
    if (!workbooks)
        return workbooks.error();
    const Variant missing = Variant::missing();
    auto workbook = objectOf(invokeById(*workbooks, dispid::kWorkbooksOpen, CallKind::Method,
        {Variant(path), missing, Variant::int16(1), missing, missing, missing, missing, missing, missing,
            missing, missing, missing, missing}));
    if (!workbook)
        return workbook.error();
    // The workbook stays open, as it always has.
    return done(invokeById(*workbook, dispid::kWorkbookPrintOut, CallKind::Method,
        {missing, missing, missing, missing, missing, missing, missing, missing}));
}

Result<void> BatchPrintPowerPoint(PageUi& ui, automation::ObjectFactory& factory, const std::string& path)
{
    ObjectPtr app
        = createApplication(ui, factory, "Powerpoint.Application", "Failed to open PowerPoint Application");
    if (!app)
        return {};
    // PowerPoint's Visible is set with an integer rather than the bool Word and Excel get.
    if (auto r
        = done(invokeById(app, dispid::kPowerPointVisible, CallKind::PropertyPut, {Variant::int32(1)}));
        !r)
        return r;
    auto presentations = objectOf(invokeById(app, dispid::kPowerPointPresentations, CallKind::PropertyGet));
    if (!presentations)
        return presentations.error();
    auto presentation = objectOf(invokeById(*presentations, dispid::kPresentationsOpen, CallKind::Method,
        {Variant(path), Variant::int32(1), Variant::int32(0), Variant::int32(0)}));
    if (!presentation)
        return presentation.error();
    if (auto r = done(invokeById(*presentation, dispid::kPresentationPrintOut, CallKind::Method,
            {Variant::int32(-1), Variant::int32(-1), Variant(""), Variant::int32(0), Variant::int32(0)}));
        !r)
        return r;
    // Close is given no arguments, unlike Word's.
    return done(invokeById(*presentation, dispid::kPresentationClose, CallKind::Method));
}

Outcome BatchPrint(
    const PageContext& context, const BatchEnvironment& environment, const std::vector<std::string>& queue)
{
    ::unlink(context.path(prinzo::kJobFile).c_str());
    ::unlink(context.path(prinzo::kPdfJobFile).c_str());
    const std::string ini = context.path(prinzo::kIniFile);
    // The setting is turned off only when it is on and at least one entry is a spreadsheet; the
    // break keeps the note to a single message.
    if (GetPrivateProfileInt(prinzo::kSection, prinzo::kAutolaunch, 0, ini) != 0) {
        for (const auto& entry : queue) {
            if (applicationFor(entry) == OfficeApplication::Excel) {
                context.ui.message("Note: Auto-launch will be turned off in order to ensure proper printing "
                                   "of Excel Spreadsheets.");
                WritePrivateProfileString(prinzo::kSection, prinzo::kAutolaunch, "0", ini);
                break;
            }
        }
    }
    for (const auto& entry : queue) {
        // The ending is compared in lower case; the path itself goes as it is, since file names
        // here are case-sensitive.
        Result<void> printed;
        switch (applicationFor(entry)) {
        case OfficeApplication::Word:
            printed = BatchPrintWord(context.ui, environment.factory, entry);
            break;
        case OfficeApplication::Excel:
            printed = BatchPrintExcel(context.ui, environment.factory, entry);
            break;
        case OfficeApplication::PowerPoint:
            printed = BatchPrintPowerPoint(context.ui, environment.factory, entry);
            break;
        // continue skips the pause too, so an entry no application prints costs no waiting.
        case OfficeApplication::None:
            continue;
        }
        // The first error ends the batch: later documents are not printed and the closing message
        // is not shown.
        if (!printed) {
            context.ui.message(printed.error().description);
            return Outcome::Failure;
        }
        // Every printed document, the last included, is followed by the pause.
        environment.pause(kBatchPause);
    }
    // The printer makes the PDFs after this (its save dialog may still be open): the message says
    // what is done, the hand-over.
    context.ui.message(
        "The documents have been sent to the printer. It makes their PDFs in accordance with the "
        "Combine and Naming parameters specified in Inkrest");
    return Outcome::Success;
}

Result<void> CopyWholeFile(const std::string& source, const std::string& destination)
{
    // The whole source is read into memory before anything is written.
    auto bytes = readFile(source);
    if (!bytes)
        return bytes.error();
    // Only the last level, which may exist already; a folder that cannot be made fails the write.
    if (auto folder = path::folder(destination); folder.size() > 1)
        ::mkdir(std::string(folder).c_str(), 0755);
    return writeFileAtomic(destination, *bytes);
}

// Tries the 10.0 key, then the 9.0 key. A missing key moves on to the next; a key that is present
// but unreadable or empty fails at once with its own version's message.
Result<std::string> officeFolder(reg::RegistryStore& store)
{
    struct Version {
        std::string_view key;
        std::string_view failure;
    };
    for (auto version : {Version {kOfficeXpKey, "prinzo could not locate the Startup folder for Word XP."},
             Version {kOffice2000Key, "prinzo could not locate the Startup folder for Word 2000."}}) {
        cRegistry key(store);
        key.classKey = HKEY_LOCAL_MACHINE;
        key.SectionKey = std::string(version.key);
        key.ValueKey = "Path";
        // Comparing string contents marks the 9.0 entry, whose missing key ends the search.
        bool last = version.key == kOffice2000Key;
        if (!key.KeyExists()) {
            if (last)
                return makeError(std::string(version.failure));
            continue;
        }
        // Reading only: the key is never opened for writing.
        auto value = key.value();
        if (!value || std::holds_alternative<std::monostate>(*value))
            return makeError(std::string(version.failure));
        return variantToText(*value);
    }
    // The loop always returns on its last entry, so control never gets here.
    return makeError("no Office key"); // not reached
}

Outcome SetWordButtons(
    const PageContext& context, reg::RegistryStore& store, bool on, const std::string& serviceFolder)
{
    auto folder = officeFolder(store);
    // Failure needs both: no Office folder found and no service folder given; with only the
    // service folder, its path is used.
    if (!folder && serviceFolder.empty()) {
        context.ui.message(folder.error().description);
        return Outcome::Failure;
    }
    const std::string ini = context.path(prinzo::kIniFile);
    // Plain concatenation, so the chosen folder must already end in "/".
    const std::string startup = (folder ? *folder : serviceFolder) + "startup/";
    if (on) {
        // The service's folder may not be there before the service first runs; it makes the same.
        if (!folder) {
            std::error_code ignored;
            // Errors are ignored; a folder that cannot be made shows up later as failed copies.
            std::filesystem::create_directories(startup, ignored);
        }
        WritePrivateProfileString(prinzo::kSection, prinzo::kUseWordButtons, "1", ini);
        // Copy failures are not reported: the confirmation follows regardless.
        bool copied = true;
        // The copy stands before && so that it always runs; written the other way round, a failed
        // copy would skip those after it.
        copied = CopyWholeFile(context.path(prinzo::kWordTemplate), startup + "prinzo.dot").ok() && copied;
        copied = CopyWholeFile(context.path(prinzo::kWordButtonPdf), startup + "pdf16.jpg").ok() && copied;
        copied = CopyWholeFile(context.path(prinzo::kWordButtonInkrest), startup + "inkrest16.jpg").ok()
            && copied;
        // The confirmation is shown even when a copy failed; only the returned Outcome tells the
        // difference.
        context.ui.message("prinzo will include buttons in Microsoft Word 2000 or XP.");
        return copied ? Outcome::Success : Outcome::Failure;
    }
    // The setting is written before the removal, so it reads "0" even when the removal fails.
    WritePrivateProfileString(prinzo::kSection, prinzo::kUseWordButtons, "0", ini);
    // Only the template is removed; both pictures stay in the folder. errno is read straight after
    // unlink so no later call changes it, and a template already gone gives the not-found text and
    // Failure.
    if (::unlink((startup + "prinzo.dot").c_str()) != 0) {
        context.ui.message(fileErrorText(errno));
        return Outcome::Failure;
    }
    context.ui.message("In order to complete removal of the prinzo buttons from Word, select "
                       "Tools->Customize->Toolbars and delete the Prinzo toolbar.");
    return Outcome::Success;
}

} // namespace vh::inkrest
