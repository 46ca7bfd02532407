// What the batch engine needs of the Office drivers: print one document on the PRINZO printer
// (waiting for its PDF) and quit the applications at the end of a batch. The Office drivers are
// the real implementation; batch tests use a scripted twin.
#pragma once

#include <string>

namespace vh::ferrox {

class DocumentPrinter {
public:
    virtual ~DocumentPrinter() = default;
    // Each returns false when the document failed; the error is already recorded on the
    // converter as its display mode says.
    virtual bool PrintWithWord(const std::string& source) = 0;
    virtual bool PrintWithExcel(const std::string& source) = 0;
    virtual bool PrintWithPowerpoint(const std::string& source) = 0;
    // Quits and releases the application objects made during the batch: Word with the argument
    // 0 (no saving), Excel and PowerPoint without arguments.
    virtual void QuitApplications() = 0;
    // Names the document the batch prints after the current one, so that its application can
    // prepare it meanwhile. A hint: the document is printed in full later all the same.
    virtual void PrepareDocument(const std::string& /*source*/) { }
};

} // namespace vh::ferrox
