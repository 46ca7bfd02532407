// The output and PDF-level settings of the printer, stored in prinzo.ini.
#include "utility/sheet/settings/output_settings.h"

#include "common/prinzo_install.h"
#include "common/private_profile.h"
#include "platform/core/paths.h"
#include "platform/core/text.h"

#include <dirent.h>

namespace vh::inkrest {
namespace {

// Writes one key in the printer's section of the ini file at the context's install path, and
// returns whether the profile writer reported success.
bool writeKey(const PageContext& context, std::string_view key, std::string_view value)
{
    return WritePrivateProfileString(prinzo::kSection, key, value, context.path(prinzo::kIniFile));
}

// Writes the key first and shows the message whatever the write's result. So a failed write still
// tells the user what the printer "will" do, and only the returned outcome says it failed.
Outcome writeAndTell(
    const PageContext& context, std::string_view key, std::string_view value, std::string_view message)
{
    bool written = writeKey(context, key, value);
    context.ui.message(message);
    return written ? Outcome::Success : Outcome::Failure;
}

} // namespace

// The ini path is taken from the context on every call, so each read follows the install folder
// the context reports at that moment.
int profileNumber(const PageContext& context, std::string_view key, int fallback)
{
    return GetPrivateProfileInt(prinzo::kSection, key, fallback, context.path(prinzo::kIniFile));
}

Outcome SetAutolaunch(const PageContext& context, bool on)
{
    // The stored value is the text "1" or "0", which profileNumber later converts back to 1 or 0.
    return on ? writeAndTell(context, prinzo::kAutolaunch, "1",
               "prinzo will automatically display PDF documents after they are created. Note: Requires a "
               "PDF viewer.")
              : writeAndTell(context, prinzo::kAutolaunch, "0",
                  "prinzo will not automatically display PDF documents after they are created.");
}

Outcome SetEmail(const PageContext& context, bool on)
{
    return on ? writeAndTell(context, prinzo::kEmail, "1",
               "prinzo will automatically attach PDF documents to an email message after they are "
               "created.")
              : writeAndTell(context, prinzo::kEmail, "0",
                  "prinzo will not automatically attach PDF documents to an email message after they are "
                  "created.");
}

Outcome SetCombine(const PageContext& context, bool on)
{
    return on ? writeAndTell(context, prinzo::kCombine, "1",
               "prinzo will append documents to the last document printed. Note: you can even print PDF "
               "documents with prinzo")
              : writeAndTell(context, prinzo::kCombine, "0",
                  "prinzo will not combine documents. This is the default setting.");
}

OutputFileSetting readOutputFile(const PageContext& context)
{
    // The default "" makes an absent key and an empty value the same case, and both mean the Save
    // As dialog.
    std::string value
        = GetPrivateProfileString(prinzo::kSection, prinzo::kOutputFile, "", context.path(prinzo::kIniFile));
    if (value.empty())
        return {OutputNaming::SaveAs, {}};
    // The comparison is exact and case-sensitive: "sameasdocument" in lower case falls through and
    // is taken as a fixed file path.
    if (value == prinzo::kSameAsDocument)
        return {OutputNaming::Automatic, {}};
    return {OutputNaming::FixedFile, value};
}

Outcome UseSaveAsDialog(const PageContext& context)
{
    // Stores an empty value rather than removing the key, so the line "Output File=" stays in the
    // file and readOutputFile maps it to SaveAs.
    return writeAndTell(context, prinzo::kOutputFile, "",
        "prinzo will display the \"Save As\" dialog each time you print a document.");
}

Outcome UseAutomaticName(const PageContext& context)
{
    return writeAndTell(context, prinzo::kOutputFile, prinzo::kSameAsDocument,
        "prinzo will save PDF documents to the " + context.installFolder()
            + "prinzo/output folder with an automatically generated name.");
}

// Does no checking of its own: whatever text is passed is stored and later read back as a fixed
// file path.
Outcome UseFixedFile(const PageContext& context, std::string_view fileName)
{
    return writeAndTell(context, prinzo::kOutputFile, fileName,
        "prinzo will save all PDF documents to " + std::string(fileName) + ".");
}

bool isValidPdfFileName(std::string_view text)
{
    // A carriage return or line feed would split the value over several lines of the ini file, so
    // such names are refused before any other check.
    if (text.find_first_of("\r\n") != std::string_view::npos)
        return false;
    // A folder other than the root, as "/folder/" is.
    const std::string_view folder = path::folder(text);
    // An empty folder (no "/" at all, as in "myfile.pdf") and the root alone (as in "/myfile.pdf")
    // are both refused here.
    if (folder.size() <= 1)
        return false;
    // Guards the four-character substr below. "/x/" has a folder long enough to pass the check
    // above but is only three characters, so it stops here.
    if (text.size() < 4)
        return false;
    // Only the last four characters are compared, in any ASCII case. "a.PDF" passes, "a.pdf.txt"
    // fails, and a bare ".pdf" after the folder passes.
    if (!vh::text::equalsIgnoringAsciiCase(text.substr(text.size() - 4), ".pdf"))
        return false;
    // The folder must be there and listable, as a search for "folder/*.*" needs.
    DIR* dir = ::opendir(std::string(folder).c_str());
    if (!dir)
        return false;
    ::closedir(dir);
    return true;
}

Outcome SetPdfLevel13(const PageContext& context, bool on)
{
    // Both keys are always written: the second writeKey is on the left of &&, so it runs even when
    // the first write failed, and either failure makes the outcome Failure.
    bool written = writeKey(context, prinzo::kLevel13, on ? "1" : "0");
    written = writeKey(context, prinzo::kConversionParameters, on ? kConversionLevel13 : kConversionLevel12)
        && written;
    // Shown whether or not the writes succeeded, as with the other settings.
    context.ui.message(on ? "prinzo will generate PDF Level 1.3 Documents. This is the default setting."
                          : "prinzo will generate PDF Level 1.2 Documents.");
    return written ? Outcome::Success : Outcome::Failure;
}

} // namespace vh::inkrest
