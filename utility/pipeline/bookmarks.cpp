// Bookmark list, outline block and its insertion into the job's prolog.
#include "utility/pipeline/bookmarks.h"

#include "common/prinzo_install.h"
#include "platform/core/text.h"
#include "utility/pipeline/postscript_text.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>

namespace vh::inkrest {

namespace {

// Each read takes at most this many bytes. Only the first read is searched for a marker, so a
// marker that starts beyond this point, or runs across its end, is not found.
constexpr std::size_t kFirstStep = 32000;
// The head is cut at the marker's start plus this length, whichever marker matched. That is right
// only because both markers have the same length.
constexpr std::size_t kMarkerLength = 13; // "%%beginprolog" and "%%endcomments"
constexpr std::size_t kLineLimit = 1024; // an outline line, its line end included, stays below this

// define measures its length check with this same function, so the length checked is the exact
// length written into the block.
std::string bookmarkLine(std::string_view page, std::string_view title)
{
    // A title with letters beyond ASCII goes as Unicode, so that the outline reads as typed.
    return "[/Page " + std::string(page) + " /Title " + pdfTextString(title)
        + " /View [/FitH] /OUT pdfmark\r\n";
}

} // namespace

// The page is normalised through the parsed value. For example, " +007 " is trimmed to "+007",
// parsed past the '+' as 7, and stored as "7".
bool BookmarkList::define(PageUi& ui, std::string_view pageNumber, std::string_view title)
{
    // The edit field's integer check: optional blanks and sign, digits, nothing else.
    std::string_view digits = pageNumber;
    while (!digits.empty() && (digits.front() == ' ' || digits.front() == '\t'))
        digits.remove_prefix(1);
    while (!digits.empty() && (digits.back() == ' ' || digits.back() == '\t'))
        digits.remove_suffix(1);
    long long value = 0;
    const char* first = digits.data();
    if (!digits.empty() && digits.front() == '+')
        ++first;
    // On overflow, from_chars still moves `end` past all the digits. A 20-digit number therefore
    // passes the end check and gets the range message, not the integer message.
    const auto [end, error] = std::from_chars(first, digits.data() + digits.size(), value);
    // A lone "+" leaves from_chars an empty range to parse, so `end` stops short of the text and
    // the integer message is shown.
    if (digits.empty() || end != digits.data() + digits.size()
        || (error != std::errc() && error != std::errc::result_out_of_range)) {
        ui.message("Please enter an integer.");
        return false;
    }
    if (error == std::errc::result_out_of_range || value < 1 || value > INT_MAX) {
        ui.message("Please enter an integer between 1 and 2147483647.");
        return false;
    }
    if (title.empty()) {
        ui.message("Please specify a bookmark title.");
        return false;
    }
    const std::string page = std::to_string(value);
    // The check uses the normalised page. With "+007", the line is measured with "7".
    if (bookmarkLine(page, title).size() >= kLineLimit) {
        ui.message("The bookmark title is too long. Please enter a shorter title.");
        return false;
    }
    // Pages and titles are pushed together, so index i pairs them in pages(), titles(),
    // displayLines and bookmarkBlock.
    m_pages.push_back(page);
    m_titles.emplace_back(title);
    return true;
}

std::vector<std::string> BookmarkList::displayLines() const
{
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < m_pages.size(); ++i)
        lines.push_back(m_pages[i] + ": " + m_titles[i]);
    return lines;
}

// An empty list still yields the opening action and the "%bookmarks" comment, with no outline
// lines.
std::string bookmarkBlock(const BookmarkList& bookmarks)
{
    std::string block = "\r\n% File Open Action\r\n"
                        "[  /PageMode /UseOutlines\r\n"
                        "/View [/FitH]\r\n"
                        "/DOCVIEW pdfmark\r\n"
                        "\r\n%bookmarks\r\n";
    for (std::size_t i = 0; i < bookmarks.pages().size(); ++i)
        block += bookmarkLine(bookmarks.pages()[i], bookmarks.titles()[i]);
    return block;
}

Result<bool> insertBookmarkBlock(JobInput& input, JobOutput& output, std::string_view block)
{
    // Only the first chunk is searched for a marker. Every later chunk is copied as it is read.
    std::vector<char> buffer(kFirstStep);
    const std::uint64_t length = input.size();
    std::uint64_t pos = 0;
    bool first = true;
    while (pos < length) {
        auto got = input.readAt(
            pos, buffer.data(), static_cast<std::size_t>(std::min<std::uint64_t>(kFirstStep, length - pos)));
        if (!got)
            return got.error();
        // The size was fixed before the loop, so a zero-byte read means the job is shorter than
        // promised.
        if (*got == 0)
            return makeError("the job ended before its expected length", 0, "InsertBookmarks");
        std::string_view chunk(buffer.data(), *got);
        if (first) {
            first = false;
            // Offsets found in the lowered copy are used directly on `chunk`.
            const std::string lower = vh::text::lowerAscii(chunk);
            std::size_t at = lower.find("%%beginprolog");
            // "%%BeginProlog" wins even when "%%EndComments" comes earlier in the chunk.
            if (at == std::string::npos)
                at = lower.find("%%endcomments");
            // The job is declined before anything has been written.
            if (at == std::string::npos)
                return false;
            // For example, in "%!PS\r\n%%BeginProlog\r\n" the marker is at 6, so rest is 19. The
            // byte at 19 is '\r', so rest becomes 20. The head keeps bytes 0 to 18 and the copy
            // resumes at the '\n'.
            std::size_t rest = at + kMarkerLength;
            // The block starts with its own line end and the job's LF follows it; only a line-end
            // byte is ever left out, so a marker with more text on its line keeps that text.
            if (rest < chunk.size() && (chunk[rest] == '\r' || chunk[rest] == '\n'))
                ++rest;
            // The marker is copied from the job itself, so its original letter case is kept.
            std::string head(chunk.substr(0, at + kMarkerLength));
            head += block;
            if (auto r = output.write(head); !r)
                return r.error();
            chunk.remove_prefix(rest);
        }
        if (auto r = output.write(chunk); !r)
            return r.error();
        // The position advances by the bytes read, not the bytes written, since the block adds to
        // the output only.
        pos += *got;
    }
    // An empty job never enters the loop and is declined.
    return !first;
}

Outcome InsertBookmarks(const PageContext& context, const BookmarkList& bookmarks)
{
    PageUi& ui = context.ui;
    const std::string block = bookmarkBlock(bookmarks);
    // This becomes true only once the callback has run, which happens after both files are open.
    // The cursor is therefore hidden only if it was shown.
    bool waiting = false;
    const JobRewrite result = rewriteJobFile(
        context, [&](JobInput& in, JobOutput& out) { return insertBookmarkBlock(in, out, block); },
        [&] {
            ui.showWaitCursor();
            waiting = true;
            ui.setStatus("Inserting bookmarks into postscript...");
            ui.repaintStatus();
        });
    // A job with neither marker is declined and ends here with no message. A job that could not be
    // opened has already had its message shown.
    if (result != JobRewrite::Done) {
        if (waiting) {
            ui.hideWaitCursor();
            ui.setStatus("");
        }
        return Outcome::Failure;
    }
    ui.setStatus(kGeneratingPdf);
    ui.repaintStatus();
    auto regenerated = RegeneratePdf(context, prinzo::kConvertFolder);
    // This line is reached only after a Done rewrite, so the callback has run and the cursor is
    // showing.
    ui.hideWaitCursor();
    ui.setStatus("");
    if (!regenerated) {
        ui.message(regenerationFailedMessage(regenerated.error()));
        return Outcome::Failure;
    }
    ui.message("Your bookmarks have been inserted");
    return Outcome::Success;
}

} // namespace vh::inkrest
