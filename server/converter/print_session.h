// What the Office drivers may ask of the converter while they print one document: its texts and
// display mode, the printer's settings, the error model, the completion flags, and the wait for
// the printer's report of the PDF. The converter is the real session; driver tests use it too.
#pragma once

#include "server/converter/message_seam.h"

#include <cstdint>
#include <functional>
#include <string>

namespace vh::ferrox {

class DllText;
struct PrinterSettings;

enum class PrinzoConverterError : std::int32_t {
    NoError = 0,
    DllLocked = 1,
    AppClosed = 2,
    FileNotFound = 3,
    PrinzoNotFound = 4,
    InvalidFormat = 5,
    Unknown = 6,
    PDFFileNotFound = 7,
    ExcelFileEmpty = 9,
    CantCreateWord = 10,
    CantCreateExcel = 11,
    CantCreatePowerpoint = 12,
};

enum class PrinzoConverterErrorGestion : std::int32_t { None = 0, AppMsgBox = 1, DllMsgBox = 2 };

// Error numbers the converter records for its own errors.
inline constexpr std::int32_t kErrPdfNotFound = static_cast<std::int32_t>(0x80040007u);
inline constexpr std::int32_t kErrExcelEmpty = static_cast<std::int32_t>(0x80040009u);
inline constexpr std::int32_t kErrCantCreatePowerpoint = static_cast<std::int32_t>(0x8004000Cu);

// Whether a recorded error is also shown as a box in the DllMsgBox display mode.
enum class ErrorBox { InDllMsgBoxMode, Never };

class PrintSession {
public:
    virtual ~PrintSession() = default;

    virtual const DllText& text() const = 0;
    virtual PrinzoConverterErrorGestion ErrGestion() const = 0;
    // The printer's settings as the batch set them up; a driver that changes them for one job
    // writes them and puts them back.
    virtual PrinterSettings& settings() = 0;

    // Records an error; in mode DllMsgBox also shows it as a box with this icon, unless `box`
    // says never.
    virtual void recordError(PrinzoConverterError type, std::int32_t number, const std::string& text,
        MsgIcon icon = MsgIcon::Critical, ErrorBox box = ErrorBox::InDllMsgBoxMode)
        = 0;
    // A box with the error caption, shown in every display mode.
    virtual void showBox(const std::string& text, MsgIcon icon = MsgIcon::Critical) = 0;

    // The completion flag the notifier raises once the printer has made the PDF.
    virtual void setEndConvert(bool value) = 0;
    // Tells the notifier the name of the PDF being made.
    virtual void writeEndProcessFile() = 0;
    // Waits, in the event loop, until the printer reports the PDF, the settings file can no longer
    // be read, `stop` returns true, or the time-out passes; then raises the flag and calls `done`
    // with false for a time-out and true otherwise. `done` may run before this returns.
    virtual void awaitEndConvert(std::function<bool()> stop, std::function<void(bool reported)> done) = 0;
};

} // namespace vh::ferrox
