// The recording printer layer.
#include "platform/printer/fake_printer_layer.h"

#include "platform/core/files.h"

#include <algorithm>

namespace vh::printer {

FakePrinterLayer::FakePrinterLayer(std::vector<std::string> printers, std::string defaultPrinter)
    : m_printers(std::move(printers))
    , m_default(std::move(defaultPrinter))
{ }

Result<void> FakePrinterLayer::setDefaultPrinter(const std::string& name)
{
    // An unknown name fails with 1801 and leaves the current default unchanged.
    if (std::find(m_printers.begin(), m_printers.end(), name) == m_printers.end())
        return makeError("printer " + name + " is not installed", 1801, "printer");
    m_default = name;
    return {};
}

Result<void> FakePrinterLayer::submit(const PrintJob& job)
{
    // The injected failure is returned before any name check, so even a job for an unknown printer
    // gets it, and nothing is recorded.
    if (m_failure)
        return *m_failure;
    std::string name = job.printer.empty() ? m_default : job.printer;
    if (name.empty())
        return makeError("no printer named and no default printer", 1801, "printer");
    if (std::find(m_printers.begin(), m_printers.end(), name) == m_printers.end())
        return makeError("printer " + name + " is not installed", 1801, "printer");
    // The document is read at submission, so later changes to the file do not alter the recorded
    // bytes; a read error is returned as it is.
    auto bytes = readFile(job.document);
    if (!bytes)
        return bytes.error();
    m_submitted.push_back({name, job.title, std::move(*bytes)});
    return {};
}

} // namespace vh::printer
