// Bookmarks: an outline block of pdfmark operators inserted once into the job's prolog.
#pragma once

#include "utility/pipeline/job_file.h"

#include <string>
#include <string_view>
#include <vector>

namespace vh::inkrest {

// The bookmarks defined while the page is open: they only grow, in the order of definition.
class BookmarkList {
public:
    // The dialog's checks: a page number (text, as typed) that is an integer from 1 to
    // 2147483647, a title that is not empty and fits its line. On a failed check the message
    // has been shown and nothing is added.
    bool define(PageUi& ui, std::string_view pageNumber, std::string_view title);

    // One line per bookmark as the list box shows it: "3: Results".
    std::vector<std::string> displayLines() const;
    const std::vector<std::string>& pages() const { return m_pages; }
    const std::vector<std::string>& titles() const { return m_titles; }

private:
    std::vector<std::string> m_pages;
    std::vector<std::string> m_titles;
};

// The text inserted after the prolog comment: open with the outline shown, then one outline entry
// per bookmark (titles escaped for their string literal).
std::string bookmarkBlock(const BookmarkList& bookmarks);

// Copies a job, putting `block` right after the first "%%BeginProlog" (any letter case) within
// the first 32,000 bytes, or else after the first "%%EndComments". The line end after the marker
// is left out (the block brings its own). False when neither marker is there.
Result<bool> insertBookmarkBlock(JobInput& input, JobOutput& output, std::string_view block);

// Button "Add Bookmark(s) to the last document printed".
Outcome InsertBookmarks(const PageContext& context, const BookmarkList& bookmarks);

} // namespace vh::inkrest
