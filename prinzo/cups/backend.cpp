// The PRINZO CUPS backend's work: from cupsd's arguments to a job in the user's spool folder.
#include "prinzo/cups/backend.h"

#include "common/prinzo_install.h"
#include "platform/core/files.h"
#include "platform/core/process.h"
#include "platform/core/text.h"
#include "platform/printer/printer_layer.h"
#include "platform/printer/spool_folder.h"
#include "prinzo/installer.h"
#include "prinzo/printer_log.h"
#include "prinzo/settings.h"

#include <cups/cups.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace vh::prinzo::cups {

namespace {

// The PATH that every job runs with, in place of whatever cupsd passed; jobEnvironment puts it in
// the fourth slot of the fresh variable list.
constexpr std::string_view kPlainPath = "/usr/local/bin:/usr/bin:/bin";
// How often the backend looks for its job's result, and how long it lets the user's spooler be
// away (not yet started, or ended) before it gives the job up.
constexpr std::chrono::milliseconds kResultPoll {100};
// Together with kResultPoll, handJob passes this to wait(): the result is checked every 100 ms,
// and 15000 ms (15 s) is how long the spooler may be absent before the job is given up.
constexpr std::chrono::milliseconds kSpoolerGrace {15000};

// Length of the valid UTF-8 sequence at the start of `s`, 0 when there is none.
size_t utf8Length(std::string_view s)
{
    // Bytes are read as unsigned char so that lead and continuation bytes of 0x80 and above
    // compare as the bit masks below expect. The caller must pass a non-empty `s`, because byte(0)
    // is read unconditionally; cleanTitle only calls it while its title is non-empty.
    auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char lead = byte(0);
    // The lead byte's high bits give the sequence length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx
    // is 3, 11110xxx is 4. A stray continuation byte or 0xF8 and above gives 0.
    size_t n = lead < 0x80      ? 1
        : (lead & 0xE0) == 0xC0 ? 2
        : (lead & 0xF0) == 0xE0 ? 3
        : (lead & 0xF8) == 0xF0 ? 4
                                : 0;
    // A sequence cut short by the end of the text counts as invalid, so the caller replaces only
    // its first byte and tries again.
    if (n == 0 || n > s.size())
        return 0;
    // Every byte after the lead must have the form 10xxxxxx.
    for (size_t i = 1; i < n; ++i)
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
    if (n == 1)
        return 1;
    // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
    unsigned cp = lead & (0x7F >> n);
    // Each continuation byte adds six bits to the code point. For "é" (0xC3 0xA9) the lead
    // contributes 0xC3 & 0x1F = 0x03, then (0x03 << 6) | 0x29 = 0xE9, which is at least kMin[2] =
    // 0x80, so 2 is returned.
    for (size_t i = 1; i < n; ++i)
        cp = (cp << 6) | (byte(i) & 0x3F);
    static constexpr unsigned kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    // The overlong 0xC0 0x80 decodes to 0, below kMin[2], and is rejected; so are the surrogates
    // 0xD800–0xDFFF and anything above 0x10FFFF.
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

// Ensures that folder + name forms a path: "/usr/bin" becomes "/usr/bin/", and an empty folder
// becomes "/".
std::string withSlash(std::string folder)
{
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

// Copies the job into a new private file; the number of bytes copied.
Result<size_t> keepJob(int input, const std::string& path)
{
    // O_EXCL together with O_NOFOLLOW makes the open fail if anything, including a symlink,
    // already exists at `path`, so only a newly created file with mode 0600 is written.
    int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0)
        return makeError(path + ": " + errnoText(errno), errno, "prinzo");
    size_t total = 0;
    char buf[1 << 16];
    int err = 0;
    for (;;) {
        // The input is read to its end. An interrupted read is retried; 0 means end of file and
        // ends the copy without error.
        ssize_t n = ::read(input, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            err = n < 0 ? errno : 0;
            break;
        }
        // write may accept only part of the buffer, so the loop continues from `done` until the
        // whole chunk is written, retrying EINTR and stopping at the first real error.
        for (ssize_t done = 0; done < n && !err;) {
            ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
            if (w < 0 && errno != EINTR)
                err = errno;
            else if (w > 0)
                done += w;
        }
        if (err)
            break;
        total += static_cast<size_t>(n);
    }
    // A failure reported by close also fails the copy, because buffered data may not have reached
    // the file; an earlier error takes precedence.
    if (::close(out) != 0 && !err)
        err = errno;
    if (err)
        return makeError("cannot keep the job: " + errnoText(err), err, "prinzo");
    return total;
}

// The paper sizes the queue's PPD offers, by PPD name and IPP name, in points.
struct Paper {
    std::string_view ppd, ipp;
    int width, height;
};
// Width and height are PostScript points at 72 per inch. A4 is 210 × 297 mm, which is 595 × 842
// points; pdfOptionArguments passes these values to gs.
constexpr Paper kPapers[] = {
    {"A4", "iso_a4_210x297mm", 595, 842},
    {"Letter", "na_letter_8.5x11in", 612, 792},
    {"Legal", "na_legal_8.5x14in", 612, 1008},
    {"A3", "iso_a3_297x420mm", 842, 1191},
    {"A5", "iso_a5_148x210mm", 420, 595},
    {"ISOB5", "iso_b5_176x250mm", 499, 709},
    {"Executive", "na_executive_7.25x10.5in", 522, 756},
    {"Tabloid", "na_ledger_11x17in", 792, 1224},
};

// ASCII-only case folding, so "gray", "GRAY" and "Gray" all match.
bool sameName(std::string_view a, std::string_view b)
{
    return text::equalsIgnoringAsciiCase(a, b);
}

// The PDF job in `file` rendered as PostScript by cairo, each page at its own size, in its place.
Result<void> renderAsPostScript(const std::string& file)
{
    std::string made = file + ".made.ps";
    SpawnOptions cairo;
    cairo.program = toolPath("pdftocairo");
    // The output goes to a sibling file and is renamed over `file` only when pdftocairo succeeds,
    // so the job is never left half written; on failure the partial output is unlinked.
    cairo.arguments = {"-ps", "-origpagesizes", file, made};
    cairo.output = Output::Discard;
    auto status = runProcess(cairo, std::chrono::seconds(600));
    if (!status || !status->success() || ::rename(made.c_str(), file.c_str()) != 0) {
        ::unlink(made.c_str());
        return makeError("the job could not be rendered as PostScript", EIO, "prinzo");
    }
    return {};
}

// The PDF job in `file` made anew by gs with `options`, in its place.
Result<void> applyPdfOptions(const std::string& file, const std::vector<std::string>& options)
{
    std::string made = file + ".made.pdf";
    SpawnOptions gs;
    gs.program = toolPath("gs");
    // -dSAFER limits what the job's PostScript may do to files, and -dBATCH with -dNOPAUSE stops
    // gs from waiting for input between pages.
    gs.arguments = {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-sOutputFile=" + made};
    gs.arguments.insert(gs.arguments.end(), options.begin(), options.end());
    gs.arguments.push_back(file);
    gs.output = Output::ToFile;
    // gs's own messages are captured in a file so that a failure can report them; the file is
    // removed whether or not gs succeeded.
    gs.outputFile = file + ".gs.txt";
    auto status = runProcess(gs, std::chrono::seconds(600));
    auto said = readFile(gs.outputFile);
    ::unlink(gs.outputFile.c_str());
    if (!status || !status->success() || ::rename(made.c_str(), file.c_str()) != 0) {
        ::unlink(made.c_str());
        // Reason chosen in this order: why gs could not be started; otherwise the first 200
        // characters gs printed; otherwise nothing. cleanTitle turns it into one printable line.
        std::string why = !status ? status.error().description : said ? said->substr(0, 200) : std::string();
        return makeError(
            "gs could not apply the job's paper size or colour: " + cleanTitle(why), EIO, "prinzo");
    }
    return {};
}

} // namespace

std::vector<std::string> pdfOptionArguments(std::string_view text)
{
    cups_option_t* options = nullptr;
    // cupsParseOptions allocates the array; `count` and `options` must be released by
    // cupsFreeOptions before returning.
    int count = cupsParseOptions(std::string(text).c_str(), 0, &options);
    auto option = [&](const char* name) {
        const char* value = cupsGetOption(name, count, options);
        return std::string(value ? value : "");
    };
    std::vector<std::string> args;
    // "media" may name a size with a source or type ("Letter,Auto"); the size comes first.
    for (const char* name : {"PageSize", "PageRegion", "media"}) {
        std::string value = option(name);
        // When there is no comma, find returns npos and the whole value is kept: "Letter,Auto"
        // becomes "Letter", "A4" stays "A4".
        value = value.substr(0, value.find(','));
        // A size matches by its PPD name or its IPP name. For "media=iso_a4_210x297mm
        // ColorModel=Gray" the result is -dDEVICEWIDTHPOINTS=595, -dDEVICEHEIGHTPOINTS=842,
        // -dFIXEDMEDIA, -dPDFFitPage, followed by the two grey arguments.
        for (const Paper& paper : kPapers)
            if (!value.empty() && (sameName(value, paper.ppd) || sameName(value, paper.ipp)))
                args = {"-dDEVICEWIDTHPOINTS=" + std::to_string(paper.width),
                    "-dDEVICEHEIGHTPOINTS=" + std::to_string(paper.height), "-dFIXEDMEDIA", "-dPDFFitPage"};
        // The first option naming a known size wins, so PageSize takes precedence over PageRegion,
        // and PageRegion over media. An unknown size leaves `args` empty and the next name is
        // tried.
        if (!args.empty())
            break;
    }
    if (sameName(option("ColorModel"), "Gray") || sameName(option("print-color-mode"), "monochrome"))
        args.insert(args.end(), {"-sColorConversionStrategy=Gray", "-dProcessColorModel=/DeviceGray"});
    cupsFreeOptions(count, options);
    return args;
}

std::optional<JobArguments> parseArguments(const std::vector<std::string>& args)
{
    // cupsd passes job-id, user, title, copies and options, plus a file only when the job is not
    // on standard input; any other count means the backend was not called as a job.
    if (args.size() != 5 && args.size() != 6)
        return std::nullopt;
    JobArguments a;
    const char* uri = std::getenv("DEVICE_URI");
    // Without DEVICE_URI, the URI the queue is created with is assumed.
    a.deviceUri = uri ? uri : std::string(kDeviceUri);
    const char* type = std::getenv("CONTENT_TYPE");
    a.contentType = type ? type : "";
    a.jobId = args[0];
    a.user = args[1];
    a.title = args[2];
    a.copies = args[3];
    a.options = args[4];
    if (args.size() == 6)
        a.file = args[5];
    return a;
}

std::string cleanTitle(std::string_view title)
{
    std::string out;
    while (!title.empty()) {
        size_t n = utf8Length(title);
        unsigned char c = static_cast<unsigned char>(title[0]);
        // An invalid byte or an ASCII control character (below 0x20, or DEL) becomes one "_" and
        // only one byte is consumed: "a\tb" becomes "a_b". Valid multibyte characters are copied
        // whole.
        if (n == 0 || (n == 1 && (c < 0x20 || c == 0x7F)))
            out += '_', n = 1;
        else
            out.append(title.substr(0, n));
        title.remove_prefix(n);
    }
    return out.empty() ? std::string("untitled") : out;
}

Result<Account> lookUpAccount(const std::string& name)
{
    if (name.empty())
        return makeError("the job names no user", EINVAL, "prinzo");
    // getpwnam_r places the entry's strings in this buffer.
    std::vector<char> buf(16384);
    passwd pw {};
    passwd* found = nullptr;
    int rc = ::getpwnam_r(name.c_str(), &pw, buf.data(), buf.size(), &found);
    // getpwnam_r returns 0 with `found` null for an unknown user, so ENOENT stands in for the
    // missing error number.
    if (rc != 0 || !found)
        return makeError("unknown user " + cleanTitle(name), rc ? rc : ENOENT, "prinzo");
    if (found->pw_uid == 0)
        return makeError("jobs of root are not printed: print as a user", EPERM, "prinzo");
    return Account {found->pw_name, found->pw_uid, found->pw_gid, found->pw_dir ? found->pw_dir : ""};
}

Result<void> becomeUser(const Account& account)
{
    // Order matters: initgroups and setgid need root, so they must happen before setuid, which
    // gives root up.
    if (::initgroups(account.name.c_str(), account.gid) != 0)
        return makeError("initgroups for " + account.name + ": " + errnoText(errno), errno, "prinzo");
    if (::setgid(account.gid) != 0)
        return makeError("setgid for " + account.name + ": " + errnoText(errno), errno, "prinzo");
    if (::setuid(account.uid) != 0)
        return makeError("setuid for " + account.name + ": " + errnoText(errno), errno, "prinzo");
    // If setuid(0) now succeeds, or the effective ids are still root's or not the user's group,
    // privileges were not fully dropped and the job must not continue.
    if (::setuid(0) == 0 || ::geteuid() == 0 || ::getegid() != account.gid)
        return makeError("root privileges could not be given up", EPERM, "prinzo");
    return {};
}

Result<void> checkHome(const Account& account)
{
    struct stat st { };
    // A relative or empty home is refused along with a missing one, because the installation and
    // chdir depend on an absolute path.
    if (account.home.empty() || account.home.front() != '/' || ::stat(account.home.c_str(), &st) != 0)
        return makeError("user " + account.name + " has no home folder", ENOENT, "prinzo");
    if (!S_ISDIR(st.st_mode) || st.st_uid != account.uid)
        return makeError(
            "the home folder " + account.home + " of " + account.name + " is not theirs", EPERM, "prinzo");
    return {};
}

JobEnvironment jobEnvironment(
    const Account& account, const std::string& runtimeRoot, const Environment& inherited)
{
    JobEnvironment out;
    auto& v = out.variables;
    // Order fixes indices: HOME, USER, LOGNAME, PATH, LANG; the LANG override below writes to
    // v[4].
    v = {{"HOME", account.home}, {"USER", account.name}, {"LOGNAME", account.name},
        {"PATH", std::string(kPlainPath)}, {"LANG", "C.UTF-8"}};
    for (const auto& [name, value] : inherited) {
        bool passed = name.rfind("VARNHOLT_TOOL_", 0) == 0 || name == "VARNHOLT_MACHINE_REGISTRY_DIR"
            || name == "ASAN_OPTIONS" || name == "UBSAN_OPTIONS" || name == "LSAN_OPTIONS";
        if (passed)
            v.emplace_back(name, value);
        else if (name == "LANG" && !value.empty())
            v[4].second = value;
    }
    // For runtimeRoot "/run/user" and uid 1000 this gives "/run/user/1000", and the bus is looked
    // for at "/run/user/1000/bus".
    std::string runtime = withSlash(runtimeRoot) + std::to_string(account.uid);
    struct stat dir {
    }, bus {};
    std::string busPath = runtime + "/bus";
    // Only a runtime folder and bus of the user's own count: anything else could be a trap.
    if (::lstat(runtime.c_str(), &dir) == 0 && S_ISDIR(dir.st_mode) && dir.st_uid == account.uid
        && ::lstat(busPath.c_str(), &bus) == 0 && S_ISSOCK(bus.st_mode) && bus.st_uid == account.uid) {
        // lstat does not follow symlinks, so a link in place of the folder or the socket fails the
        // S_ISDIR or S_ISSOCK test and no session is assumed.
        out.session = true;
        v.emplace_back("XDG_RUNTIME_DIR", runtime);
        v.emplace_back("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + busPath);
    }
    return out;
}

Environment displayVariables(std::string_view text)
{
    static constexpr std::string_view kWanted[]
        = {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE"};
    Environment out;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line may lack a newline; npos then empties `text` and the loop ends after it.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            continue;
        std::string_view name = line.substr(0, eq), value = line.substr(eq + 1);
        for (std::string_view wanted : kWanted)
            // Values that systemctl had to quote are not plain paths or names: left out.
            if (name == wanted && !value.empty() && value.front() != '$' && value.front() != '\'')
                out.emplace_back(name, value);
    }
    return out;
}

// The session's display, asked of the user's service manager over the session bus; nothing when
// it does not answer in time.
Environment sessionDisplay()
{
    // systemctl's answer is written to a file in a private temporary folder, and both are removed
    // before the status is looked at.
    auto folder = makeTempFolder("prinzo-session-");
    if (!folder)
        return {};
    SpawnOptions ask;
    ask.program = toolPath("systemctl");
    ask.arguments = {"--user", "show-environment"};
    ask.output = Output::ToFile;
    ask.outputFile = *folder + "/environment";
    // The 5-second limit keeps the job from blocking on a service manager that does not answer;
    // any failure yields no display variables.
    auto status = runProcess(ask, std::chrono::seconds(5));
    auto text = readFile(ask.outputFile);
    ::unlink(ask.outputFile.c_str());
    ::rmdir(folder->c_str());
    if (!status || !status->success() || !text)
        return {};
    return displayVariables(*text);
}

Programs installedPrograms(
    reg::RegistryStore& store, const std::string& fallbackFolder, const std::string& systemFolder)
{
    using reg::Hive;
    std::string key(kInstallKey);
    Programs p {reg::valueText(store.queryValue(Hive::LocalMachine, key, std::string(kMachineSpoolerValue))),
        reg::valueText(
            store.queryValue(Hive::LocalMachine, std::string(kFerroxKey), std::string(kEndProcessExe))),
        reg::valueText(store.queryValue(Hive::LocalMachine, key, std::string(kMachineSplashValue)))};
    // withSlash lets a folder given with or without a trailing slash produce the same paths, e.g.
    // "/usr/bin" gives "/usr/bin/belltap".
    std::string folder = withSlash(fallbackFolder);
    std::string system = withSlash(systemFolder);
    if (p.spooler.empty())
        p.spooler = system + "prinzo-spooler";
    if (p.belltap.empty())
        p.belltap = folder + "belltap";
    if (p.splash.empty())
        p.splash = system + "prinzo-splash";
    return p;
}

int handJob(
    reg::RegistryStore& store, const JobRequest& job, const Programs& programs, const Reporter& report)
{
    std::string title = cleanTitle(job.title);
    std::string who = "job " + job.jobId + " of " + job.user;

    // No folder is given, so ensureInstallation works with the user's default installation; `made`
    // reports whether it had to be created.
    auto installation
        = ensureInstallation(store, SetupOptions {{}, programs.spooler, programs.belltap, programs.splash});
    if (!installation) {
        report.error(who + ": cannot make the PRINZO installation in " + defaultInstallFolder() + ": "
            + installation.error().description);
        return BackendCancel;
    }
    const std::string& folder = installation->folder;
    if (installation->made)
        report.info("PRINZO installed for " + job.user + " in " + folder);
    PrinterLog printerLog(folder);

    auto temp = makeTempFolder("prinzo-job-");
    if (!temp) {
        report.error(who + ": " + temp.error().description);
        return BackendCancel;
    }
    std::string file = *temp + "/job.ps";
    auto kept = keepJob(job.input, file);
    // Removes the kept job and its temporary folder. Every return after the folder exists calls
    // it, including the one after submission.
    auto cleanUp = [&] {
        ::unlink(file.c_str());
        ::rmdir(temp->c_str());
    };
    if (!kept) {
        cleanUp();
        report.error(who + ": " + kept.error().description);
        printerLog.write(who + ": " + kept.error().description);
        return BackendCancel;
    }
    // Zero bytes read means there is nothing to print, so the job is cancelled rather than failed.
    if (*kept == 0) {
        cleanUp();
        report.error(who + " is empty: no PDF made");
        printerLog.write("job " + shellQuote(title) + " from the print system is empty: no PDF made");
        return BackendCancel;
    }

    Result<void> applied;
    // Both changes apply only to PDF content: the options are applied first, and if they succeed a
    // PDF that the print system produced from other content is then re-rendered as PostScript.
    if (auto asked = pdfOptionArguments(job.options); !asked.empty() && printer::isPdfFile(file))
        applied = applyPdfOptions(file, asked);
    if (applied && job.madeIntoPdf && printer::isPdfFile(file))
        applied = renderAsPostScript(file);
    if (!applied) {
        cleanUp();
        report.error(who + ": no PDF: " + applied.error().description);
        printerLog.write(
            "job " + shellQuote(title) + " from the print system: no PDF: " + applied.error().description);
        // A job that could not be converted fails instead of being cancelled, so the queue's error
        // policy decides what happens to it.
        return BackendFailed;
    }

    if (!job.session) {
        // The settings are read only to warn the user; a missing or unreadable ini file is parsed
        // as empty text.
        auto ini = readFile(InstallPath(folder, kIniFile));
        SpoolerSettings settings = parseSettings(ini ? *ini : std::string());
        if (settings.autolaunch || settings.email) {
            // Nobody is there to see a window: the spooler, started without a display, makes the
            // PDF but neither opens nor mails it.
            printerLog.write("job " + shellQuote(title) + ": " + job.user
                + " has no desktop session: the PDF is not shown or mailed");
            report.info(job.user + " has no desktop session: the PDF is not shown or mailed");
        }
    }

    // The temporary file is removed as soon as submitAwaited returns, whatever the outcome.
    auto submitted = printer::submitAwaited(store, {std::string(kPrinterName), title, file});
    cleanUp();
    if (!submitted) {
        report.error(who + ": " + submitted.error().description);
        printerLog.write(
            "job " + shellQuote(title) + " from the print system: " + submitted.error().description);
        return BackendCancel;
    }
    report.info("handed to the PRINZO spooler of " + job.user);

    // The job counts as printed only once its PDF is made: a job that makes none fails, with the
    // printer's reason, and the queue's error policy (abort-job) keeps the queue going.
    auto result = submitted->wait(kResultPoll, kSpoolerGrace);
    if (!result) {
        report.error(who + ": " + result.error().description);
        return BackendFailed;
    }
    using State = printer::JobResult::State;
    // gs may quote the job's own bytes: one harmless line for cupsd.
    result->detail = cleanTitle(result->detail);
    // Made maps to BackendOk, Cancelled (the user cancelled Save As) to BackendCancel, and Failed
    // falls through to BackendFailed below.
    switch (result->state) {
    case State::Made:
        report.info("made " + result->detail);
        return BackendOk;
    case State::Cancelled:
        report.error(who + ": no PDF: " + result->detail);
        return BackendCancel;
    case State::Failed:
        break;
    }
    report.error(who + ": no PDF: " + result->detail);
    return BackendFailed;
}

int runBackend(const JobArguments& args, const Reporter& report)
{
    // The spool file belongs to root: open it before giving root up.
    int input = 0;
    if (args.file) {
        // Opened while still root, because after becomeUser the job's file could no longer be
        // read; O_NOFOLLOW refuses a symlink at that path.
        input = ::open(args.file->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (input < 0) {
            report.error("cannot open the job's file: " + errnoText(errno));
            return BackendCancel;
        }
    }
    auto closeInput = [&] {
        // Only a descriptor this function opened is closed; standard input (0) is left alone.
        if (input > 0)
            ::close(input);
    };

    auto account = lookUpAccount(args.user);
    if (!account) {
        report.error("job " + args.jobId + ": " + account.error().description);
        closeInput();
        return BackendCancel;
    }
    // Running as root, the backend drops to the user. Not running as root, it can only run jobs of
    // the user it already is.
    if (::geteuid() == 0) {
        if (auto dropped = becomeUser(*account); !dropped) {
            report.error(dropped.error().description);
            closeInput();
            return BackendFailed;
        }
    } else if (::getuid() != account->uid) {
        report.error("the PRINZO backend prints for other users only when it runs as root (mode 0700)");
        closeInput();
        return BackendFailed;
    }
    // Checked only after dropping privileges, so the stat runs as the user.
    if (auto home = checkHome(*account); !home) {
        report.error("job " + args.jobId + ": " + home.error().description);
        closeInput();
        return BackendCancel;
    }

    Environment inherited;
    // The whole environment is copied before clearenv below erases it, so jobEnvironment can
    // choose what to keep from it.
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        size_t eq = entry.find('=');
        if (eq != std::string_view::npos)
            inherited.emplace_back(entry.substr(0, eq), entry.substr(eq + 1));
    }
    JobEnvironment env = jobEnvironment(*account, "/run/user", inherited);
    ::clearenv();
    for (const auto& [name, value] : env.variables)
        ::setenv(name.c_str(), value.c_str(), 1);
    if (::chdir(account->home.c_str()) != 0)
        (void)!::chdir("/");
    // Display variables are added last, on top of the clean environment, and only when the user's
    // own bus was found.
    if (env.session)
        for (const auto& [name, value] : sessionDisplay())
            ::setenv(name.c_str(), value.c_str(), 1);

    // The store is opened only now, with the user's HOME: it is the user's registry.
    auto& store = reg::defaultStore();
    Programs programs = installedPrograms(store, VH_INSTALL_BINDIR, VH_INSTALL_LIBEXECDIR);
    // Anything other than application/pdf, with a content type present, is a PDF that the print
    // system made, so madeIntoPdf is set and handJob renders it through cairo.
    int status = handJob(store,
        {args.jobId, account->name, args.title, input, env.session, args.options,
            !args.contentType.empty() && args.contentType != "application/pdf"},
        programs, report);
    closeInput();
    return status;
}

} // namespace vh::prinzo::cups
