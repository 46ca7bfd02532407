// The CUPS backend of the queue "PRINZO": runs each job for the user who printed it, in that
// user's PRINZO installation (made when missing), and hands it to the user's spooler exactly as
// prinzo-print does. cupsd runs it as root (mode 0700); it becomes the user before it touches
// anything of theirs, and no text of the job (title, options) ever reaches a shell.
#pragma once

#include "platform/core/result.h"
#include "platform/registry/registry_store.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace vh::prinzo::cups {

// The exit codes cupsd understands. A job the backend cannot take is cancelled; a job the printer
// could not make into a PDF, and a fault of the machine (the backend cannot become the user), fail
// it, and the queue's error policy decides (prinzo-setup sets "abort-job").
enum BackendStatus : int {
    BackendOk = 0,
    BackendFailed = 1,
    BackendAuthRequired = 2,
    BackendHold = 3,
    BackendStop = 4,
    BackendCancel = 5,
};

// The device URI the queue is created with, and the backend's name in cupsd's backend folder.
inline constexpr std::string_view kBackendName = "prinzo";
inline constexpr std::string_view kDeviceUri = "prinzo:/";

struct JobArguments {
    std::string deviceUri;
    std::string contentType; // the type the job was sent as (CONTENT_TYPE)
    std::string jobId;
    std::string user;
    std::string title;
    std::string copies;
    std::string options;
    std::optional<std::string> file; // the job's file; standard input without it
};

// argv without the program name: job-id user title copies options [file].
std::optional<JobArguments> parseArguments(const std::vector<std::string>& args);

// A title fit to name a PDF and to stand on one log line: bytes that are not UTF-8 and control
// characters become "_"; an empty title becomes "untitled". Quotes, "$" and the like stay: no
// shell ever sees the title.
std::string cleanTitle(std::string_view title);

struct Account {
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;
    std::string home;
};

// The submitting user's account. Unknown users and root (uid 0) are refused.
Result<Account> lookUpAccount(const std::string& name);

// Drops every root privilege for the account's: supplementary groups, group, user; then checks
// that root cannot be taken back. Only when running as root.
Result<void> becomeUser(const Account& account);

// The home folder must exist, be a folder and belong to the user: the installation goes there.
Result<void> checkHome(const Account& account);

using Environment = std::vector<std::pair<std::string, std::string>>;

struct JobEnvironment {
    Environment variables;
    bool session = false; // the user's session bus was found
};

// The environment a job runs with, built afresh: HOME, USER, LOGNAME, a plain PATH, the user's
// session (XDG_RUNTIME_DIR and its bus) when `runtimeRoot`/UID holds a bus socket of the user's,
// and from `inherited` only the tool table (VARNHOLT_TOOL_*), the machine registry folder and
// sanitizer options, which come from cupsd's own configuration.
JobEnvironment jobEnvironment(
    const Account& account, const std::string& runtimeRoot, const Environment& inherited);

// The variables of a desktop session that showing a PDF needs (DISPLAY, WAYLAND_DISPLAY,
// XAUTHORITY, XDG_CURRENT_DESKTOP, XDG_SESSION_TYPE), from the "NAME=VALUE" lines the user's
// service manager gives for its environment ("systemctl --user show-environment").
Environment displayVariables(std::string_view showEnvironment);

// Where progress and problems go: cupsd reads "INFO: ..." and "ERROR: ..." lines on stderr.
struct Reporter {
    std::function<void(std::string_view)> info;
    std::function<void(std::string_view)> error;
};

// The programs a new installation uses, as the machine hive names them (prinzo-setup --cups
// writes them); when it does not, belltap in `fallbackFolder` (the installation's bin) and the
// spooler and splash in `systemFolder` (its libexec folder).
struct Programs {
    std::string spooler;
    std::string belltap;
    std::string splash;
};
Programs installedPrograms(
    reg::RegistryStore& store, const std::string& fallbackFolder, const std::string& systemFolder);

// The gs arguments that make a PDF job what the job's options (cupsd's fifth argument) ask for:
// its pages fitted to a paper size the queue offers ("media", "PageSize", "PageRegion"), grey
// ("ColorModel=Gray", "print-color-mode=monochrome"). None when the options ask neither: the
// pages keep their own sizes, orientations and colours. (The print system applies the options to
// PostScript and text jobs; a PDF reaches the backend as it was printed.)
std::vector<std::string> pdfOptionArguments(std::string_view options);

struct JobRequest {
    std::string jobId;
    std::string user;
    std::string title; // as given; cleaned here
    int input = -1; // the job's bytes, read to the end; the caller closes it
    bool session = false; // the user's desktop session is there to show or mail a PDF
    std::string options; // cupsd's options of the job
    // The job was sent as something else (plain text, say) that the print system made into a PDF:
    // such a PDF goes to the printer as PostScript rendered by cairo, which keeps its text text.
    bool madeIntoPdf = false;
};

// As the user: makes the installation when the user has none (or it is gone), keeps the job in a
// private temporary file, submits it to the user's PRINZO spooler and waits until the spooler has
// handled it. Returns a BackendStatus: BackendOk once the PDF is made; BackendFailed when the
// printer made none (the reason on an ERROR line), which the queue's error policy "abort-job"
// turns into an aborted job while the queue goes on; BackendCancel for a job that was not
// printable at all (empty, no installation) or whose Save As dialog the user cancelled.
int handJob(
    reg::RegistryStore& store, const JobRequest& job, const Programs& programs, const Reporter& report);

// The whole backend after argument parsing: opens the job, becomes the user, builds the job's
// environment and hands the job on. Returns a BackendStatus.
int runBackend(const JobArguments& args, const Reporter& report);

} // namespace vh::prinzo::cups
