// The Ghostscript conversion: a job (PostScript or PDF) made into a PDF by gs with the settings'
// conversion parameters and the installation's two start-up files, and the finished PDF placed
// under its name so that it appears there complete or not at all.
#pragma once

#include "platform/core/launcher.h"
#include "platform/core/result.h"
#include "prinzo/settings.h"
#include "prinzo/work_folder.h"

#include <string>

namespace vh::prinzo {

// Which parameters gs writes with: the settings' (and gs_pdfwr.ps), or plain ones for a PDF that
// only the tools read.
enum class Writer { Settings, Plain };

class GsConversion {
public:
    // For the installation in `installFolder` (ending in "/"); `launcher` must outlive this.
    GsConversion(std::string installFolder, Launcher& launcher);

    // Makes `pdf` from `job` in `workFolder`. gs's error output is in the error ("gs exited with
    // status 1: ..."); a job gs reads no page of fails. Parameters that do not split into words fail
    // with kInvalidParameter.
    Result<void> convert(const SpoolerSettings& settings, const std::string& job, const std::string& pdf,
        Writer writer, const std::string& workFolder) const;

    // True when gs finds a page of the PDF that uses transparency.
    bool usesTransparency(const std::string& pdf, const WorkFolders& workFolders) const;

private:
    std::string m_installFolder;
    Launcher* m_launcher;
};

// True when gs finds a page of `pdf` that uses transparency; it looks in `workFolder` (ending in
// "/"). A PDF it cannot read counts as one without.
bool pdfUsesTransparency(Launcher& launcher, const std::string& pdf, const std::string& workFolder);

// True when the conversion parameters ask gs for a PDF level without transparency (below 1.4).
bool levelWithoutTransparency(const std::string& parameters);

// Moves a finished file to `target` so that it appears there complete or not at all: a rename,
// or across file systems a copy beside the target renamed over it. Folders on the way are made.
Result<void> placeFile(const std::string& from, const std::string& target);

// Moves a finished file to the first free name of `wanted` ("x.pdf", "x (2).pdf"...), never over
// an existing file, also when other spoolers name their PDFs alike at the same moment. The name
// taken.
Result<std::string> placeUnderFreeName(const std::string& from, const std::string& wanted);

} // namespace vh::prinzo
