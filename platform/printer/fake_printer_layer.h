// A printer layer for tests: printers and the default live in memory, and every submitted job is
// recorded with a copy of its document instead of being printed.
#pragma once

#include "platform/printer/printer_layer.h"

#include <optional>

namespace vh::printer {

class FakePrinterLayer final : public PrinterLayer {
public:
    struct Submitted {
        std::string printer; // the printer the job went to (the default resolved)
        std::string title;
        std::string document; // the job's bytes at the time of submission
    };

    explicit FakePrinterLayer(
        std::vector<std::string> printers = {"PRINZO"}, std::string defaultPrinter = "PRINZO");

    std::vector<std::string> installedPrinters() override { return m_printers; }
    std::string defaultPrinter() override { return m_default; }
    Result<void> setDefaultPrinter(const std::string& name) override;
    Result<void> submit(const PrintJob& job) override;

    const std::vector<Submitted>& submitted() const { return m_submitted; }
    // The next submissions fail with this error until it is cleared.
    void failSubmissions(std::optional<Error> error) { m_failure = std::move(error); }

private:
    std::vector<std::string> m_printers;
    std::string m_default;
    std::vector<Submitted> m_submitted;
    std::optional<Error> m_failure;
};

} // namespace vh::printer
