// What the batch engine needs of the Office drivers: print one document on the PRINZO printer
// (waiting for its PDF) and quit the applications at the end of a batch. The Office drivers are
// the real implementation; batch tests use a scripted twin.
#pragma once

#include <functional>
#include <string>

namespace vh::ferrox {

class DocumentPrinter {
public:
    // Called once with whether the document printed; the error of a failed one is already
    // recorded on the session as its display mode says. It may be called before the print call
    // returns (nothing to wait for) or later from the event loop (after the printer's report).
    using Done = std::function<void(bool ok)>;

    virtual ~DocumentPrinter() = default;
    virtual void PrintWithWord(const std::string& source, Done done) = 0;
    virtual void PrintWithExcel(const std::string& source, Done done) = 0;
    virtual void PrintWithPowerpoint(const std::string& source, Done done) = 0;
    // Quits and releases the application objects made during the batch: Word with the argument
    // 0 (no saving), Excel and PowerPoint without arguments.
    virtual void QuitApplications() = 0;
    // Names the document the batch prints after the current one, so that its application can
    // prepare it meanwhile. A hint: the document is printed in full later all the same.
    virtual void PrepareDocument(const std::string& /*source*/) { }
};

} // namespace vh::ferrox
