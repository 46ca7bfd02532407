// The office automation service on the session bus ("org.varnholt.Office", object
// "/org/varnholt/Office", interface "org.varnholt.Office" in office/dbus/org.varnholt.Office.xml):
//   CreateObject(s progId) -> s handle          an application object for the caller
//   Invoke(s handle, i kind, s member, i dispatchId, s arguments) -> s result
//   Release(s handle)
//   Prepare(s progId, s path)                   names the caller's next document (no reply)
// Arguments and results are variants encoded as JSON (office/client/wire.h). Failed calls answer the
// D-Bus error "org.varnholt.Office.Error" with the text "<number>\n<description>".
//
// A pool of engines: each client (bus connection) gets one engine for all its objects, never
// shared with another client while it holds objects, and one more while it has documents to be
// rendered ahead (office/prepared_prints.h); an engine left free for the idle time ends,
// one whose call outlives the call time-out is killed (its objects then answer ServerGone). A
// client that leaves the bus releases its objects. The service quits a few seconds after its
// last engine and object are gone; a terminating signal (SIGTERM, SIGINT, SIGHUP) or the loss of
// its bus ends it at once, its engines with it. The pool's rules live in office/engine_pool.h;
// this service only translates bus calls into them.
#pragma once

#include "platform/printer/printer_layer.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace vh::office {

struct ServiceOptions {
    std::string program; // the LibreOffice program; "" = the installed one
    std::chrono::milliseconds startTimeout {60000};
    std::chrono::milliseconds callTimeout {120000};
    std::chrono::milliseconds idleTime {60000};
    std::chrono::milliseconds exitDelay {5000};
    // An engine whose resident size has passed this is replaced by a fresh one before its next
    // document. LibreOffice keeps what it has loaded: a warm engine holds about 260 MiB after a
    // few dozen mixed documents and then grows by some 3 MiB every ten, without end; a workbook
    // of 350 pages takes it to 340 MiB, and a limit below that would restart it after each such
    // workbook. 0: never.
    long engineLimitMb = 400;
    // Documents a client names ahead (Prepare) are rendered on an engine of their own while the
    // client's engine works; worth its second engine only with a second processor.
    bool renderAhead = std::thread::hardware_concurrency() >= 2;
};

// Options from the environment: VARNHOLT_TOOL_SOFFICE, VARNHOLT_OFFICE_START_TIMEOUT_MS,
// VARNHOLT_OFFICE_CALL_TIMEOUT_MS, VARNHOLT_OFFICE_IDLE_MS, VARNHOLT_OFFICE_EXIT_MS,
// VARNHOLT_OFFICE_ENGINE_LIMIT_MB, VARNHOLT_OFFICE_AHEAD (0 or 1).
ServiceOptions serviceOptionsFromEnvironment();

// Registers the service on the session bus and runs until it quits. Needs a QCoreApplication.
// Returns the process exit code.
int runOfficeService(const ServiceOptions& options, printer::PrinterLayer& printers);

} // namespace vh::office
