// Settings that live in the printer's Ghostscript start-up files: the default paper size (a line
// of gs_init.ps) and automatic page rotation (/AutoRotatePages in gs_pdfwr.ps), with the keys the
// pages keep beside them in prinzo.ini. The edits are pure functions over the file text; the
// operations read the file whole, edit it and replace it atomically.
#pragma once

#include "platform/core/result.h"
#include "utility/shell/shell.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vh::inkrest {

// One entry of the paper-size list: its text (name, blanks, width and height in inches, shown
// as is and stored as "Size") and how it is shown.
struct PaperSize {
    std::string_view entry;
    bool extra; // listed only when "Extra Sizes" is non-zero
};
std::span<const PaperSize> paperSizes();
// The paper name of an entry: its text up to the first blank.
std::string_view paperName(std::string_view entry);

// The gs_init.ps text with its paper-size line set to `name`, or an error when the text does not
// hold a well-formed paper-size line after the marker: the line (without an optional leading
// "% ", which is removed to make it active) must start with "(" and reach ") /PAPERSIZE where ..."
// before its line end. `name` must be a plain paper name (letters and digits).
Result<std::string> setPaperSizeText(std::string_view gsInit, std::string_view name);

enum class AutoRotate { On, Off };
// Every "/AutoRotatePages /None" becomes "/AutoRotatePages /PageByPage" (On), or the reverse (Off).
std::string setAutoRotateText(std::string_view gsPdfwr, AutoRotate direction);

// Rewrites the paper-size line of gs_init.ps; reports a missing or malformed file to the user
// and then leaves it untouched.
Outcome EditPaperSize(const PageContext& context, std::string_view name);
// A choice in the paper-size list: stores the whole entry text as "Size", then edits gs_init.ps
// with the entry's name.
Outcome SelectPaperSize(const PageContext& context, std::string_view entry);
// "Use default page size": "Size" = "letter", then gs_init.ps set to letter.
Outcome UseDefaultPaperSize(const PageContext& context);

// Rewrites gs_pdfwr.ps in the given direction (written back even when nothing changes).
Outcome SetAutoRotate(const PageContext& context, AutoRotate direction);

// The rotation buttons, by index: 0 rotate as necessary, 1 no rotation, 2 rotate all pages.
enum class Rotation { AsNecessary = 0, None = 1, AllPages = 2 };
// A click on a rotation button: edits gs_pdfwr.ps, then writes "Rotate Pages" and "Edit Rotate
// Pages" whether or not the edit worked.
Outcome ChooseRotation(const PageContext& context, Rotation rotation);
// Applies the stored "Edit Rotate Pages" choice again (after another edit of gs_pdfwr.ps), without
// writing that key; an unknown value does nothing.
Outcome ReapplyRotation(const PageContext& context);

} // namespace vh::inkrest
