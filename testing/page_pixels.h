// Pages of a PDF as a reader sees them, for tests of overlays: each page rendered in grey by
// poppler, and a count of the pixels an overlay painted on a page that was white there before.
#pragma once

#include <string>
#include <vector>

namespace vh::testing {

// A page rendered in grey levels, and where its unrotated user space lands on it.
struct RenderedPage {
    int width = 0, height = 0;
    std::string pixels; // one byte a pixel, rows from the top
    double pointsWide = 0, pointsHigh = 0; // the page's size before its rotation
    int rotation = 0; // clockwise, as the viewer turns it
};

// A box in the page's own coordinates (points from its lower left corner, before rotation).
struct Box {
    double left, bottom, right, top;
};

// Every page of `pdf` rendered by pdftoppm -gray at `dpi`, with its size and rotation from
// pdfinfo; the pictures are made in `scratchFolder` and removed. Empty when the PDF cannot be read.
std::vector<RenderedPage> renderPages(const std::string& pdf, const std::string& scratchFolder, int dpi = 50);

// Pixels inside `box` that were white on `before` and are clearly darker on `after`: what an
// overlay painted there. -1 when the two pictures differ in size.
int paintedPixels(const RenderedPage& before, const RenderedPage& after, Box box);

} // namespace vh::testing
