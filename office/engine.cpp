// The engine over UNO: starting LibreOffice, the bridge, and the document operations.
#include "office/engine.h"

#include "office/engine_uno.h"

#include "office/text_encoding.h"
#include "platform/core/files.h"
#include "platform/core/launcher.h"
#include "platform/core/process.h"
#include "platform/core/text.h"

#include <com/sun/star/awt/Point.hpp>
#include <com/sun/star/awt/Rectangle.hpp>
#include <com/sun/star/awt/Size.hpp>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/bridge/XUnoUrlResolver.hpp>
#include <com/sun/star/configuration/theDefaultProvider.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/drawing/XDrawPage.hpp>
#include <com/sun/star/drawing/XDrawPages.hpp>
#include <com/sun/star/drawing/XDrawPagesSupplier.hpp>
#include <com/sun/star/drawing/XShape.hpp>
#include <com/sun/star/drawing/XShapes.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XPrintAreas.hpp>
#include <com/sun/star/sheet/XSheetCellCursor.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>
#include <com/sun/star/sheet/XUsedAreaCursor.hpp>
#include <com/sun/star/table/CellContentType.hpp>
#include <com/sun/star/table/CellRangeAddress.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/table/XTableCharts.hpp>
#include <com/sun/star/table/XTableChartsSupplier.hpp>
#include <com/sun/star/task/PasswordRequest.hpp>
#include <com/sun/star/task/XInteractionAbort.hpp>
#include <com/sun/star/task/XInteractionHandler.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/text/XTextDocument.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <cppuhelper/implbase1.hxx>
#include <rtl/ref.hxx>
#include <rtl/ustring.hxx>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace vh::office {

using namespace com::sun::star;
namespace star = com::sun::star; // star::text beside our own vh::text
using automation::Variant;
namespace errors = automation::errors;
using rtl::OUString;
using rtl::OUStringToOString;
using uno::Reference;
using uno::UNO_QUERY;
using uno::UNO_QUERY_THROW;

OUString toOU(const std::string& text)
{
    return OUString(text.data(), sal_Int32(text.size()), RTL_TEXTENCODING_UTF8);
}

std::string fromOU(const OUString& text)
{
    return OUStringToOString(text, RTL_TEXTENCODING_UTF8).getStr();
}

OUString fileUrl(const std::string& path)
{
    std::string absolute = std::filesystem::absolute(path).string();
    static const char* hex = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : absolute) {
        if (std::isalnum(c) || std::strchr("/-._~", c))
            url += char(c);
        else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return OUString(url.data(), sal_Int32(url.size()), RTL_TEXTENCODING_ASCII_US);
}

beans::PropertyValue property(const char* name, const uno::Any& value)
{
    beans::PropertyValue p;
    p.Name = OUString::createFromAscii(name);
    p.Value = value;
    return p;
}

namespace {

constexpr const char* InstalledProgram = "/usr/lib/libreoffice/program/soffice.bin";
constexpr const char* Bootstrap = "vnd.sun.star.pathname:/usr/lib/libreoffice/program/fundamentalrc";

// Every engine process of this service, so that a terminating signal can end them all.
std::array<std::atomic<pid_t>, 64> g_engines {};

void remember(pid_t pid)
{
    if (pid <= 0)
        return;
    for (auto& slot : g_engines) {
        pid_t empty = 0;
        if (slot.compare_exchange_strong(empty, pid))
            return;
    }
}

void forget(pid_t pid)
{
    for (auto& slot : g_engines) {
        pid_t expected = pid;
        slot.compare_exchange_strong(expected, 0);
    }
}

std::string lowerExtension(const std::string& path)
{
    auto slash = path.find_last_of('/');
    auto dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    return text::lowerAscii(std::string_view(path).substr(dot + 1));
}

Error gone(const std::string& what)
{
    return automation::automationError(errors::ServerGone,
        "The office engine has gone away (" + what + "). Try again; the service starts a new engine.",
        "Office");
}

Error unusable(const std::string& path, const std::string& why)
{
    return automation::automationError(errors::DocumentUnusable,
        "The document " + path + " cannot be opened: " + why
            + ". Check that it is not damaged or password-protected and that "
              "it is a document this application opens.",
        "Office");
}

Error passwordProtected(const std::string& path)
{
    return automation::automationError(errors::PasswordProtected,
        "The document " + path + " is password-protected: it cannot be opened without its password.",
        "Office");
}

} // namespace

namespace {

Reference<uno::XComponentContext> localContext()
{
    static std::once_flag once;
    static Reference<uno::XComponentContext> context;
    static std::string failure;
    std::call_once(once, [] {
        setenv("URE_BOOTSTRAP", Bootstrap, 0);
        try {
            context = cppu::defaultBootstrap_InitialComponentContext();
        } catch (const uno::Exception& e) {
            failure = fromOU(e.Message);
        }
    });
    return context;
}

// The paths of the local sockets that the process has open and whose names are those of the
// engine's pipes ("OSL_PIPE_..."): its connection pipe and its single-instance pipe. Killed, the
// engine leaves them behind.
std::vector<std::string> pipeFilesOf(pid_t pid)
{
    std::set<std::string> inodes;
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code ignored;
        std::string target = std::filesystem::read_symlink(fd.path(), ignored).string();
        if (target.rfind("socket:[", 0) == 0 && target.back() == ']')
            inodes.insert(target.substr(8, target.size() - 9));
    }
    std::vector<std::string> paths;
    std::ifstream table("/proc/net/unix");
    std::string line;
    std::getline(table, line); // the header
    while (std::getline(table, line)) {
        // Num RefCount Protocol Flags Type St Inode Path
        std::istringstream fields(line);
        std::string field[8];
        for (auto& f : field)
            fields >> f;
        if (inodes.count(field[6]) && !field[7].empty() && field[7][0] == '/'
            && std::filesystem::path(field[7]).filename().string().rfind("OSL_PIPE_", 0) == 0
            && std::find(paths.begin(), paths.end(), field[7]) == paths.end())
            paths.push_back(field[7]);
    }
    return paths;
}

} // namespace

Result<std::unique_ptr<Engine>> Engine::start(const EngineOptions& options, Launcher& launcher)
{
    auto cantStart = [](const std::string& why) {
        return automation::automationError(errors::CantCreateObject,
            "ActiveX component can't create object: the office engine " + why
                + ". Check that LibreOffice is installed.",
            "Office");
    };
    auto context = localContext();
    if (!context.is())
        return cantStart("cannot load its UNO runtime");

    std::unique_ptr<UnoEngine> engine(new UnoEngine);
    auto folder = makeTempFolder("varnholt-office-");
    if (!folder)
        return cantStart("has no profile folder");
    engine->m_profile = *folder;
    engine->m_profileHold = holdFolder(*folder);
    static std::atomic<int> counter {0};
    std::string pipe = "varnholt-office-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
    std::string profileUrl = fromOU(fileUrl(engine->m_profile));
    std::string tempFolder = engine->m_profile + "/tmp";
    if (mkdir(tempFolder.c_str(), 0700) != 0)
        return cantStart("has no folder for temporary files");
    SpawnOptions launch;
    launch.program = options.program.empty() ? InstalledProgram : options.program;
    launch.arguments = {"--headless", "--invisible", "--nologo", "--norestore", "--nodefault",
        "--nolockcheck", "--nofirststartwizard", "-env:UserInstallation=" + profileUrl,
        "--accept=pipe,name=" + pipe + ";urp;StarOffice.ComponentContext"};
    launch.window = Window::Hidden;
    launch.output = Output::Discard;
    // The engine's temporary files go into its profile folder, which goes with the engine even
    // when the process is killed.
    launch.environment = {{"TMPDIR", tempFolder}};
    // The child dies with the thread that started it, so no engine outlives the service even when
    // the service is killed.
    auto keep = [&]() -> Result<void> {
        auto child = launcher.keep(launch);
        if (!child)
            return child.error();
        engine->m_child = std::move(*child);
        remember(engine->m_child->pid());
        return {};
    };
    if (auto kept = keep(); !kept) {
        long number = kept.error().number;
        if (number == ENOENT || number == EACCES || number == ENOTDIR)
            return cantStart("program " + launch.program + " is missing");
        return cantStart("cannot be started");
    }
    int restarts = 0;

    auto deadline = std::chrono::steady_clock::now() + options.startTimeout;
    auto resolver = bridge::UnoUrlResolver::create(context);
    OUString url = toOU("uno:pipe,name=" + pipe + ";urp;StarOffice.ComponentContext");
    while (true) {
        if (auto status = engine->m_child->collect()) {
            forget(engine->m_child->pid());
            // With a new profile the engine sets it up, then exits with 81 asking to be restarted.
            if (!status->signaled && status->code == 81 && restarts++ < 2 && keep())
                continue;
            engine->m_dead = true;
            return cantStart("ended while starting");
        }
        try {
            Reference<uno::XInterface> remote = resolver->resolve(url);
            auto uno = std::make_unique<UnoEngine::Uno>();
            uno->context.set(remote, UNO_QUERY_THROW);
            uno->desktop = frame::Desktop::create(uno->context);
            engine->m_uno = std::move(uno);
            if (engine->m_child->pid() > 0)
                engine->m_pipeFiles = pipeFilesOf(engine->m_child->pid());
            return std::unique_ptr<Engine>(std::move(engine));
        } catch (const uno::Exception&) { }
        if (std::chrono::steady_clock::now() > deadline)
            return cantStart(
                "did not start within " + std::to_string(options.startTimeout.count() / 1000) + " s");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

UnoEngine::~UnoEngine()
{
    if (m_uno) {
        // Dropping the references while the process is alive would make UNO talk to it; kill
        // first so the bridge releases locally.
        kill();
        try {
            m_uno.reset();
        } catch (...) { }
    } else {
        kill();
    }
    if (!m_profile.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_profile, ignored);
    }
    if (m_profileHold >= 0)
        ::close(m_profileHold);
}

bool UnoEngine::alive() const
{
    return !m_dead.load() && m_child && !m_child->ended();
}

pid_t UnoEngine::pid() const
{
    return m_child ? m_child->pid() : -1;
}

long UnoEngine::residentMb() const
{
    pid_t process = pid();
    if (process <= 0)
        return 0;
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen(("/proc/" + std::to_string(process) + "/statm").c_str(), "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024) / 1024;
}

void UnoEngine::kill()
{
    m_dead = true;
    if (!m_child || m_killed.exchange(true))
        return;
    m_child->kill();
    forget(m_child->pid());
    for (const auto& file : m_pipeFiles)
        ::unlink(file.c_str());
}

void killAllEngines()
{
    for (auto& slot : g_engines) {
        pid_t pid = slot.load();
        if (pid > 0) {
            ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
        }
    }
}

namespace {

Error generic(const std::string& message)
{
    return automation::automationError(
        errors::ApplicationError, "The office engine failed: " + message, "Office");
}

} // namespace

std::optional<std::chrono::steady_clock::time_point> UnoEngine::busySince() const
{
    auto since = m_busySince.load();
    if (since == 0)
        return std::nullopt;
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(since));
}

template<class Operation, class Failure> auto UnoEngine::guarded(Operation&& operation, Failure&& failure)
{
    using Answer = decltype(operation());
    if (!alive())
        return Answer(gone("it is not running"));
    struct Busy {
        UnoEngine& engine;
        explicit Busy(UnoEngine& e)
            : engine(e)
        {
            if (engine.m_depth++ == 0)
                engine.m_busySince = std::max<std::chrono::steady_clock::rep>(
                    1, std::chrono::steady_clock::now().time_since_epoch().count());
        }
        ~Busy()
        {
            if (--engine.m_depth == 0)
                engine.m_busySince = 0;
        }
    } busy(*this);
    try {
        return operation();
    } catch (const lang::DisposedException&) {
        m_dead = true;
        return Answer(gone("its connection was closed"));
    } catch (const uno::RuntimeException& e) {
        if (!alive()) {
            m_dead = true;
            return Answer(gone("it stopped answering"));
        }
        return Answer(failure(fromOU(e.Message)));
    } catch (const uno::Exception& e) {
        return Answer(failure(fromOU(e.Message)));
    }
}

namespace {

// The load settings: hidden, read-only, silent, no macros and no link updates, as the
// command-line converter loads; plain text, HTML and comma-separated values with the filter and
// character set that their bytes call for. HTML is laid out as a web page, as the command-line
// converter lays it out, and not hidden: a hidden web page lays its tables out without a window's
// width, and rows of narrow columns run on for pages more (a manual of 14 pages printed on 22).
// Nothing shows: the engine runs without a display.
std::vector<beans::PropertyValue> loadProperties(const std::string& path, DocumentKind kind)
{
    std::string ext = lowerExtension(path);
    bool webPage = kind == DocumentKind::Text && (ext == "htm" || ext == "html" || ext == "xhtm");
    std::vector<beans::PropertyValue> props = {
        property("Hidden", uno::Any(!webPage)),
        property("ReadOnly", uno::Any(true)),
        property("Silent", uno::Any(true)),
        property("MacroExecutionMode", uno::Any(sal_Int16(0))),
        property("UpdateDocMode", uno::Any(sal_Int16(0))),
    };
    if (kind == DocumentKind::Text && ext == "txt") {
        // The text filter takes the character set by name.
        std::string charset(fileCharset(path).name);
        props.push_back(property("FilterName", uno::Any(OUString("Text (encoded)"))));
        props.push_back(property("FilterOptions", uno::Any(toOU(charset + ",LF,,,"))));
    } else if (webPage) {
        props.push_back(property("FilterName", uno::Any(OUString("HTML"))));
    } else if (kind == DocumentKind::Spreadsheet && ext == "csv") {
        // Comma-separated, quoted with '"', from the first line; the character set by number (the
        // filter takes no names but a few old ones).
        int charset = fileCharset(path).number;
        props.push_back(property("FilterName", uno::Any(OUString("Text - txt - csv (StarCalc)"))));
        props.push_back(property("FilterOptions", uno::Any(toOU("44,34," + std::to_string(charset) + ",1"))));
    }
    return props;
}

// The load's answer to the engine's questions: none is answered (the load is aborted, as a load
// without any handler fails), and a question for a password is noted, so that the failure can
// name its cause.
class PasswordWatch : public cppu::WeakImplHelper1<task::XInteractionHandler> {
public:
    void SAL_CALL handle(const Reference<task::XInteractionRequest>& request) override
    {
        if (request->getRequest().isExtractableTo(cppu::UnoType<task::PasswordRequest>::get()))
            asked = true;
        for (const auto& continuation : request->getContinuations())
            if (Reference<task::XInteractionAbort> abort(continuation, UNO_QUERY); abort.is()) {
                abort->select();
                return;
            }
    }
    bool asked = false;
};

// The engine takes file names as UTF-8 only; a name in another encoding is loaded through a link
// with a plain name in the engine's own folder. The link goes with this object unless kept.
class LoadLink {
public:
    LoadLink(const std::string& path, const std::string& folder, DocumentId next)
        : m_path(path)
    {
        if (isUtf8Text(path) || folder.empty())
            return;
        std::string ext = lowerExtension(path);
        m_link = folder + "/tmp/open-" + std::to_string(next)
            + (isUtf8Text(ext) && !ext.empty() ? "." + ext : "");
        std::error_code ec;
        std::filesystem::remove(m_link, ec);
        std::filesystem::create_symlink(std::filesystem::absolute(path, ec), m_link, ec);
        if (ec)
            m_link.clear();
    }
    ~LoadLink()
    {
        std::error_code ignored;
        if (!m_link.empty())
            std::filesystem::remove(m_link, ignored);
    }
    LoadLink(const LoadLink&) = delete;
    LoadLink& operator=(const LoadLink&) = delete;
    const std::string& loadPath() const { return m_link.empty() ? m_path : m_link; }
    std::string keep() { return std::exchange(m_link, {}); }

private:
    std::string m_path, m_link;
};

void closeComponent(const Reference<lang::XComponent>& component)
{
    Reference<util::XCloseable> closeable(component, UNO_QUERY);
    if (closeable.is())
        closeable->close(true);
    else if (component.is())
        component->dispose();
}

// Why a loaded component is not the document the caller asked for; nullopt when it is. A damaged
// binary document still loads as plain text through the text filters: that is not the document
// it claims to be.
std::optional<std::string> mismatch(
    const Reference<lang::XComponent>& component, const std::string& path, DocumentKind kind)
{
    static const std::set<std::string> binary = {"doc", "dot", "xls", "xlt", "ppt", "pps", "pot", "rtf"};
    if (binary.count(lowerExtension(path))) {
        Reference<frame::XModel> model(component, UNO_QUERY);
        OUString filter;
        if (model.is()) {
            for (const auto& arg : model->getArgs())
                if (arg.Name == "FilterName")
                    arg.Value >>= filter;
        }
        std::string used = fromOU(filter);
        if (used.rfind("Text", 0) == 0 || used.find("csv") != std::string::npos)
            return "it is damaged";
    }
    bool isCalc = Reference<sheet::XSpreadsheetDocument>(component, UNO_QUERY).is();
    bool matches = kind == DocumentKind::Text
        ? Reference<star::text::XTextDocument>(component, UNO_QUERY).is()
        : kind == DocumentKind::Spreadsheet
        ? isCalc
        : Reference<drawing::XDrawPagesSupplier>(component, UNO_QUERY).is() && !isCalc;
    if (!matches)
        return "it is not a document of this application";
    return std::nullopt;
}

} // namespace

Result<void> UnoEngine::checkReadable(const std::string& path) const
{
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_regular_file(path, ec))
        return automation::automationError(errors::FileNotFound,
            "The file " + path + " could not be found. Check the file name and that the file exists.",
            "Office");
    if (access(path.c_str(), R_OK) != 0)
        return unusable(path, "it cannot be read");
    return {};
}

Result<DocumentId> UnoEngine::open(const std::string& path, DocumentKind kind)
{
    rtl::Reference<PasswordWatch> watch(new PasswordWatch);
    // IllegalArgumentException and IOException: the file did not load.
    auto didNotLoad = [&](const std::string& why) {
        return watch->asked ? passwordProtected(path)
                            : unusable(path, why.empty() ? "it does not load" : why);
    };
    return guarded(
        [&]() -> Result<DocumentId> {
            if (auto readable = checkReadable(path); !readable)
                return readable.error();
            auto props = loadProperties(path, kind);
            props.push_back(
                property("InteractionHandler", uno::Any(Reference<task::XInteractionHandler>(watch.get()))));
            LoadLink link(path, m_profile, m_uno->next);
            Reference<frame::XComponentLoader> loader(m_uno->desktop, UNO_QUERY_THROW);
            Reference<lang::XComponent> component = loader->loadComponentFromURL(fileUrl(link.loadPath()),
                "_blank", 0, uno::Sequence<beans::PropertyValue>(props.data(), sal_Int32(props.size())));
            if (!component.is()) {
                if (!alive()) {
                    m_dead = true;
                    return gone("it ended while loading " + path);
                }
                if (watch->asked)
                    return passwordProtected(path);
                return unusable(path, "it is damaged, password-protected or of an unknown format");
            }
            if (auto why = mismatch(component, path, kind)) {
                closeComponent(component);
                return unusable(path, *why);
            }
            DocumentId id = m_uno->adopt(component);
            m_uno->paths[id] = link.loadPath();
            if (auto kept = link.keep(); !kept.empty())
                m_uno->links[id] = kept;
            return id;
        },
        didNotLoad);
}

namespace {

template<class T> Result<Reference<T>> documentAs(UnoEngine::Uno& uno, DocumentId id)
{
    auto it = uno.documents.find(id);
    if (it == uno.documents.end())
        return automation::automationError(errors::ObjectNotSet, "The document is closed.", "Office");
    Reference<T> typed(it->second, UNO_QUERY);
    if (!typed.is())
        return automation::automationError(
            errors::MemberNotFound, "The document has no such part.", "Office");
    return typed;
}

Result<Reference<sheet::XSpreadsheet>> sheetOf(UnoEngine::Uno& uno, DocumentId id, long index)
{
    auto document = documentAs<sheet::XSpreadsheetDocument>(uno, id);
    if (!document)
        return document.error();
    Reference<container::XIndexAccess> sheets((*document)->getSheets(), UNO_QUERY_THROW);
    if (index < 0 || index >= sheets->getCount())
        return automation::automationError(errors::SubscriptOutOfRange, "Subscript out of range", "Office");
    Reference<sheet::XSpreadsheet> sheet(sheets->getByIndex(sal_Int32(index)), UNO_QUERY_THROW);
    return sheet;
}

} // namespace

Result<void> UnoEngine::close(DocumentId document)
{
    auto it = m_uno ? m_uno->documents.find(document) : decltype(m_uno->documents.end()) {};
    if (!m_uno || it == m_uno->documents.end())
        return {};
    Reference<lang::XComponent> component = it->second;
    m_uno->documents.erase(it);
    m_uno->paths.erase(document);
    if (auto link = m_uno->links.find(document); link != m_uno->links.end()) {
        std::error_code ignored;
        std::filesystem::remove(link->second, ignored);
        m_uno->links.erase(link);
    }
    return guarded(
        [&]() -> Result<void> {
            Reference<util::XCloseable> closeable(component, UNO_QUERY);
            if (closeable.is())
                closeable->close(true);
            else
                component->dispose();
            return {};
        },
        generic);
}

Result<long> UnoEngine::sheetCount(DocumentId document)
{
    return guarded(
        [&]() -> Result<long> {
            auto doc = documentAs<sheet::XSpreadsheetDocument>(*m_uno, document);
            if (!doc)
                return doc.error();
            Reference<container::XIndexAccess> sheets((*doc)->getSheets(), UNO_QUERY_THROW);
            return long(sheets->getCount());
        },
        generic);
}

Result<std::string> UnoEngine::sheetName(DocumentId document, long index)
{
    return guarded(
        [&]() -> Result<std::string> {
            auto sheet = sheetOf(*m_uno, document, index);
            if (!sheet)
                return sheet.error();
            Reference<container::XNamed> named(*sheet, UNO_QUERY_THROW);
            return fromOU(named->getName());
        },
        generic);
}

Result<UsedArea> UnoEngine::usedArea(DocumentId document, long index)
{
    return guarded(
        [&]() -> Result<UsedArea> {
            auto sheet = sheetOf(*m_uno, document, index);
            if (!sheet)
                return sheet.error();
            Reference<sheet::XSheetCellCursor> cursor = (*sheet)->createCursor();
            Reference<sheet::XUsedAreaCursor> used(cursor, UNO_QUERY_THROW);
            used->gotoStartOfUsedArea(false);
            used->gotoEndOfUsedArea(true);
            Reference<sheet::XCellRangeAddressable> address(cursor, UNO_QUERY_THROW);
            table::CellRangeAddress a = address->getRangeAddress();
            return UsedArea {a.StartColumn, a.StartRow, a.EndColumn, a.EndRow};
        },
        generic);
}

Result<Variant> UnoEngine::cell(DocumentId document, long index, long column, long row)
{
    return guarded(
        [&]() -> Result<Variant> {
            auto sheet = sheetOf(*m_uno, document, index);
            if (!sheet)
                return sheet.error();
            Reference<table::XCell> cell = (*sheet)->getCellByPosition(sal_Int32(column), sal_Int32(row));
            switch (cell->getType()) {
            case table::CellContentType_EMPTY:
                return Variant();
            case table::CellContentType_VALUE:
                return Variant(cell->getValue());
            default:
                return Variant(fromOU(Reference<star::text::XText>(cell, UNO_QUERY_THROW)->getString()));
            }
        },
        generic);
}

Result<long> UnoEngine::chartCount(DocumentId document, long index)
{
    return guarded(
        [&]() -> Result<long> {
            auto sheet = sheetOf(*m_uno, document, index);
            if (!sheet)
                return sheet.error();
            Reference<table::XTableChartsSupplier> supplier(*sheet, UNO_QUERY_THROW);
            return long(supplier->getCharts()->getElementNames().getLength());
        },
        generic);
}

namespace {

// True when a PDF from the export holds transparency: a soft mask, a constant opacity or a blend
// mode (the export writes its objects uncompressed, their streams only compressed).
bool holdsTransparency(std::string_view pdf)
{
    for (std::string_view key : {"/Transparency", "/SMask", "/CA ", "/ca ", "/CA\n", "/ca\n", "/BM"})
        if (pdf.find(key) != std::string_view::npos)
            return true;
    return false;
}

// The number of words on each page of a PDF, as pdftotext reads them; nothing when it cannot.
std::optional<std::vector<size_t>> wordsPerPage(const std::string& pdf)
{
    const std::string text = pdf + ".txt";
    auto ran = runProcess(
        {.program = "pdftotext", .arguments = {"-enc", "UTF-8", pdf, text}, .output = Output::Discard},
        std::chrono::seconds(120));
    auto bytes = readFile(text);
    ::unlink(text.c_str());
    if (!ran || !ran->success() || !bytes)
        return std::nullopt;
    std::vector<size_t> pages(1, 0);
    bool inWord = false;
    for (char c : *bytes) {
        bool blank = c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f';
        if (!blank && !inWord)
            ++pages.back();
        inWord = !blank;
        if (c == '\f')
            pages.push_back(0);
    }
    return pages;
}

// The PDF export's settings as the engine's profile holds them, which an export given none uses.
// An export given some starts from the filter's built-in defaults for the rest, and those differ
// (a comment would become a note on the page): settings of our own are laid over the profile's.
std::vector<beans::PropertyValue> pdfSettings(const Reference<uno::XComponentContext>& context,
    std::initializer_list<std::pair<const char*, uno::Any>> ours)
{
    std::vector<beans::PropertyValue> settings;
    auto provider = configuration::theDefaultProvider::get(context);
    uno::Sequence<uno::Any> where(1);
    where.getArray()[0]
        <<= property("nodepath", uno::Any(OUString("/org.openoffice.Office.Common/Filter/PDF/Export")));
    Reference<container::XNameAccess> node(
        provider->createInstanceWithArguments("com.sun.star.configuration.ConfigurationAccess", where),
        UNO_QUERY_THROW);
    for (const OUString& name : node->getElementNames()) {
        beans::PropertyValue setting;
        setting.Name = name;
        setting.Value = node->getByName(name);
        settings.push_back(setting);
    }
    for (const auto& [name, value] : ours) {
        auto same = std::find_if(settings.begin(), settings.end(),
            [&](const beans::PropertyValue& p) { return p.Name.equalsAscii(name); });
        if (same == settings.end())
            settings.push_back(property(name, value));
        else
            same->Value = value;
    }
    return settings;
}

// The printer writes PDF 1.3, which knows no transparency; gs makes every page that holds any into
// one picture. A document whose export holds transparency is therefore exported once more in the
// archival form (PDF/A-1b), in which each translucent object is painted with what lies under it as
// one opaque picture. Where a translucent object is large (a slide's big picture), that form paints
// the page's text into the picture too; it is taken only when every page keeps its words, else the
// plain export stays, and the printer flattens only the translucent objects themselves.
void preferArchivalForm(
    const std::string& pdfPath, const std::function<bool(const std::string&)>& exportArchival)
{
    auto plain = readFile(pdfPath);
    if (!plain || !holdsTransparency(*plain))
        return;
    const std::string archival = pdfPath + ".archival.pdf";
    if (exportArchival(archival)) {
        auto before = wordsPerPage(pdfPath), after = wordsPerPage(archival);
        if (before && after && *before == *after && ::rename(archival.c_str(), pdfPath.c_str()) == 0)
            return;
    }
    ::unlink(archival.c_str());
}

} // namespace

Result<void> UnoEngine::exportPdf(DocumentId document, const std::string& pdfPath, std::optional<long> only)
{
    return guarded(
        [&]() -> Result<void> {
            auto it = m_uno->documents.find(document);
            if (it == m_uno->documents.end())
                return automation::automationError(errors::ObjectNotSet, "The document is closed.", "Office");
            Reference<lang::XComponent> component = it->second;
            const char* filter = "writer_pdf_Export";
            if (Reference<sheet::XSpreadsheetDocument> calc(component, UNO_QUERY); calc.is()) {
                filter = "calc_pdf_Export";
                Reference<container::XIndexAccess> sheets(calc->getSheets(), UNO_QUERY_THROW);
                // The only sheet of a workbook is the workbook.
                if (only && *only == 0 && sheets->getCount() == 1)
                    only.reset();
                if (only)
                    return exportSheetAlone(document, pdfPath, *only);
            } else if (!Reference<star::text::XTextDocument>(component, UNO_QUERY).is()) {
                filter = "impress_pdf_Export";
            }
            Reference<frame::XStorable> storable(component, UNO_QUERY_THROW);
            auto store = [&](const std::string& path, bool archival) -> std::optional<std::string> {
                // Form controls (a workbook's text boxes, a document's fields) are drawn with their
                // values as the page's own content: as form fields their appearance is left empty
                // for a viewer to fill in, and the printer's rewrite keeps nothing of them.
                auto filterData = archival
                    ? pdfSettings(m_uno->context,
                        {{"ExportFormFields", uno::Any(false)}, {"SelectPdfVersion", uno::Any(sal_Int32(1))}})
                    : pdfSettings(m_uno->context, {{"ExportFormFields", uno::Any(false)}});
                beans::PropertyValue list[]
                    = {property("FilterName", uno::Any(OUString::createFromAscii(filter))),
                        property("Overwrite", uno::Any(true)),
                        property("FilterData",
                            uno::Any(uno::Sequence<beans::PropertyValue>(
                                filterData.data(), static_cast<sal_Int32>(filterData.size()))))};
                try {
                    storable->storeToURL(fileUrl(path), uno::Sequence<beans::PropertyValue>(list, 3));
                } catch (const lang::DisposedException&) {
                    throw;
                } catch (const uno::RuntimeException&) {
                    throw;
                } catch (const uno::Exception& e) {
                    return fromOU(e.Message);
                }
                return std::nullopt;
            };
            std::optional<std::string> failure = store(pdfPath, false);
            if (!failure)
                preferArchivalForm(pdfPath, [&](const std::string& path) { return !store(path, true); });
            if (failure)
                return generic("the document could not be rendered: " + *failure);
            return {};
        },
        generic);
}

Result<void> UnoEngine::exportSheetAlone(DocumentId document, const std::string& pdfPath, long only)
{
    // A sheet prints alone from a fresh copy of the workbook in which every other sheet has an
    // empty print area (hidden sheets would still be rendered).
    auto path = m_uno->paths.find(document);
    if (path == m_uno->paths.end())
        return generic("the workbook has no file to print a sheet from");
    auto copy = open(path->second, DocumentKind::Spreadsheet);
    if (!copy)
        return copy.error();
    auto result = guarded(
        [&]() -> Result<void> {
            auto calc = documentAs<sheet::XSpreadsheetDocument>(*m_uno, *copy);
            if (!calc)
                return calc.error();
            Reference<container::XIndexAccess> sheets((*calc)->getSheets(), UNO_QUERY_THROW);
            if (only < 0 || only >= sheets->getCount())
                return automation::automationError(
                    errors::SubscriptOutOfRange, "Subscript out of range", "Office");
            for (sal_Int32 i = 0; i < sheets->getCount(); ++i) {
                if (i != only)
                    Reference<sheet::XPrintAreas>(sheets->getByIndex(i), UNO_QUERY_THROW)
                        ->setPrintAreas(uno::Sequence<table::CellRangeAddress>());
            }
            return exportPdf(*copy, pdfPath);
        },
        generic);
    auto closed = close(*copy);
    if (!result)
        return result;
    return closed;
}

} // namespace vh::office

// LibreOffice's type library keeps its type descriptions for the life of the process; the leak
// checker is told so, instead of reporting them at exit.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libuno_cppu.so\nleak:libuno_sal.so\nleak:libuno_cppuhelpergcc3.so\nleak:libuno_"
           "salhelpergcc3.so\n"
           "leak:libstore.so\nleak:libreglo.so\nleak:libunoidllo.so\nleak:libgcc3_uno.so\nleak:"
           "libbinaryurplo.so\n";
}
