// Rendering PDF pages with poppler's tools, and comparing two renderings of one page.
#include "testing/page_pixels.h"

#include "platform/core/files.h"
#include "platform/core/process.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>

namespace vh::testing {

namespace fs = std::filesystem;

namespace {

// Runs the tool with its output sent to `file`, with two minutes to finish, then removes the file;
// a failure to run, a failing exit or an unreadable file gives "".
std::string toolOutput(
    const std::string& program, std::vector<std::string> arguments, const std::string& file)
{
    SpawnOptions o;
    o.program = program;
    o.arguments = std::move(arguments);
    o.output = Output::ToFile;
    o.outputFile = file;
    auto status = runProcess(o, std::chrono::seconds(120));
    auto text = readFile(file);
    std::error_code ec;
    fs::remove(file, ec);
    return status && status->success() && text ? *text : std::string();
}

} // namespace

std::vector<RenderedPage> renderPages(const std::string& pdf, const std::string& scratchFolder, int dpi)
{
    const std::string folder
        = scratchFolder + (scratchFolder.empty() || scratchFolder.back() == '/' ? "" : "/");
    const std::string prefix = folder + "render", said = folder + "render-output.txt";
    // pdfinfo with -f and -l prints a "Page N size:" and a "Page N rot:" line for each page in the
    // range.
    std::istringstream info(toolOutput("pdfinfo", {"-f", "1", "-l", "9999", pdf}, said));
    std::vector<RenderedPage> pages;
    for (std::string line; std::getline(info, line);) {
        int number = 0, rotation = 0;
        double w = 0, h = 0;
        // A space in the format matches any run of white space, so padded lines such as "Page    1
        // size: 612 x 792 pts" still match; the vector grows to the largest page number seen.
        if (std::sscanf(line.c_str(), "Page %d size: %lf x %lf", &number, &w, &h) == 3 && number > 0) {
            pages.resize(std::max(pages.size(), size_t(number)));
            pages[size_t(number - 1)].pointsWide = w;
            pages[size_t(number - 1)].pointsHigh = h;
        } else if (std::sscanf(line.c_str(), "Page %d rot: %d", &number, &rotation) == 2 && number > 0
            && size_t(number) <= pages.size()) {
            pages[size_t(number - 1)].rotation = rotation;
        }
    }
    // A page pdftoppm did not draw is missing below, and the comparison of that page fails.
    (void)toolOutput("pdftoppm", {"-gray", "-r", std::to_string(dpi), pdf, prefix}, said);
    // pdftoppm pads the page number to the width of the largest.
    const int digits = int(std::to_string(pages.size()).size());
    for (size_t i = 0; i < pages.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "-%0*zu.pgm", digits, i + 1);
        const std::string file = prefix + name;
        auto pgm = readFile(file);
        std::error_code ec;
        fs::remove(file, ec);
        // A page with no image keeps zero width and height and no pixels.
        if (!pgm)
            continue;
        std::istringstream header(*pgm);
        std::string magic;
        int maxval = 0;
        // A binary PGM header is magic, width, height and maxval, then one white-space byte before
        // the samples; tellg stops at that byte, so +1 skips it.
        header >> magic >> pages[i].width >> pages[i].height >> maxval;
        pages[i].pixels = pgm->substr(size_t(header.tellg()) + 1);
    }
    return pages;
}

int paintedPixels(const RenderedPage& before, const RenderedPage& after, Box box)
{
    // -1 when the two pictures differ in size or after holds fewer bytes than width × height.
    if (before.width != after.width || before.height != after.height
        || after.pixels.size() < size_t(after.width) * size_t(after.height)
        || before.pixels.size() < after.pixels.size())
        return -1;
    // Pixels per point; for a page turned by 90 or 270 degrees the picture's width spans the
    // page's height. A 612-point-wide upright page drawn 1275 pixels wide gives about 2.08.
    const double scale
        = after.rotation % 180 == 0 ? after.width / after.pointsWide : after.width / after.pointsHigh;
    int painted = 0;
    for (int py = 0; py < after.height; ++py)
        for (int px = 0; px < after.width; ++px) {
            // Back from the turned picture to the page's own coordinates.
            double u = (px + 0.5) / scale, v = (py + 0.5) / scale, x = 0, y = 0;
            switch (after.rotation) {
            case 90:
                x = v, y = u;
                break;
            case 180:
                x = after.pointsWide - u, y = v;
                break;
            case 270:
                x = after.pointsWide - v, y = after.pointsHigh - u;
                break;
            default:
                // Upright: picture rows run downward while page y runs upward.
                x = u, y = after.pointsHigh - v;
            }
            // The box is in page points, its edges included.
            if (x < box.left || x > box.right || y < box.bottom || y > box.top)
                continue;
            const size_t at = size_t(py) * size_t(after.width) + size_t(px);
            // One byte per pixel; a pixel counts when it was near white before and is clearly
            // darker after.
            if ((unsigned char)before.pixels[at] >= 250 && (unsigned char)after.pixels[at] <= 235)
                ++painted;
        }
    return painted;
}

} // namespace vh::testing
