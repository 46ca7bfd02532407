// Image conversion (script text, quoting in a real shell, Ghostscript on a small job) and the
// PDF image-resolution fragment.
#include "utility/images/image_page.h"

#include "common/private_profile.h"
#include "platform/core/files.h"
#include "platform/core/recording_launcher.h"

#include "testing/prinzo_install.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sys/stat.h>

using namespace vh;
using namespace vh::inkrest;
namespace fs = std::filesystem;

namespace {

TEST(ImageFormat, SplitsDeviceAndExtension)
{
    // A case whose expected device is empty must be refused. Successful splits check both parts;
    // the extension is taken verbatim from blank + 10, even when it contains a blank, as "abc d"
    // shows.
    struct Case {
        const char* name;
        std::string_view item, device, extension; // device "" when refused
    } cases[] = {
        {"tiff", "tiff24nc          tif", "tiff24nc", "tif"},
        {"jpeg", "jpeg          jpg", "jpeg", "jpg"},
        {"extension after ten characters", "x          abc d", "x", "abc d"},
        {"no blank", "jpeg", "", ""},
        {"nothing after the blanks", "jpeg          ", "", ""},
        {"leading blank", " jpeg          jpg", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = splitImageFormat(c.item);
        // An ASSERT ends the case here, so a refused result is never dereferenced.
        ASSERT_EQ(f.ok(), !c.device.empty());
        if (f) {
            EXPECT_EQ(f->device, c.device);
            EXPECT_EQ(f->extension, c.extension);
        }
    }
    // Every built-in item must split, which guards the ten-blank spacing of the format list.
    for (auto item : imageFormats())
        EXPECT_TRUE(splitImageFormat(item).ok()) << item;
    EXPECT_EQ(imageFormatFor("png256"), "png256          png");
    EXPECT_EQ(imageFormatFor("png"), "");
}

TEST(ImageScript, ReadsAsDesigned)
{
    // The folder ends in '/' because imageScript joins it without a separator. shellQuote leaves
    // these plain words bare, so the expected text has no quotes.
    std::string script = imageScript("/c/", {"tiff24nc", "tif"}, 150, "gs");
    EXPECT_EQ(script,
        "#!/bin/sh\n"
        "cd /c/prinzo/res/convert/ || exit 1\n"
        "PAPERSIZE= gs -dBATCH -dNOPAUSE -q -sDEVICE=tiff24nc -r150 "
        "-sOutputFile=/c/prinzo/output/temp%03d.tif -f /c/prinzo/res/convert/gs_init.ps "
        "/c/prinzo/temp.ps\n");
}

// Runs the script in a real shell with a recording Ghostscript: odd folder names arrive whole.
TEST(ImageScript, OddFolderNamesReachGhostscriptUnchanged)
{
    // The folder name holds command substitution, backticks, both quote kinds, '%', a backslash
    // and a semicolon. The pid keeps parallel runs apart, and the trailing '/' is what imageScript
    // expects.
    std::string root
        = (fs::path(::testing::TempDir())
              / (std::string("img $(touch pwned) `x` 'q' \"d\" 50% \\ ;") + " " + std::to_string(::getpid())))
              .string()
        + "/";
    fs::remove_all(root);
    fs::create_directories(root + "prinzo/res/convert");
    // The blank in the recorder's name makes the Ghostscript path itself need quoting. The
    // recorder writes each argument on its own line, then its working directory and PAPERSIZE, to
    // args.txt in that directory.
    std::string recorder = root + "gs recorder";
    ASSERT_TRUE(vh::writeFileAtomic(recorder,
        "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > args.txt\n"
        "pwd >> args.txt\necho PAPERSIZE=$PAPERSIZE >> args.txt\n",
        0755)
                    .ok());
    std::string scriptPath = root + "jpeg.sh";
    ASSERT_TRUE(
        vh::writeFileAtomic(scriptPath, imageScript(root, {"png256", "png"}, 72, recorder), 0755).ok());
    // SystemLauncher runs the script in a real shell, unlike the recording launcher.
    SystemLauncher launcher;
    ASSERT_TRUE(RunPrinterBatch(launcher, root, scriptPath).ok());
    // This builds the expected text the way the script builds it: each '%' is doubled and p += 2
    // steps past the pair, so "50%" becomes "50%%".
    std::string doubled = root;
    for (std::size_t p = 0; (p = doubled.find('%', p)) != std::string::npos; p += 2)
        doubled.insert(p, "%");
    // Each argument arrives as one line, pwd shows the cd into the convert folder took effect, and
    // PAPERSIZE is empty.
    EXPECT_EQ(*vh::readFile(root + "prinzo/res/convert/args.txt"),
        "-dBATCH\n-dNOPAUSE\n-q\n-sDEVICE=png256\n-r72\n-sOutputFile=" + doubled
            + "prinzo/output/temp%03d.png\n-f\n" + root + "prinzo/res/convert/gs_init.ps\n" + root
            + "prinzo/temp.ps\n" + root + "prinzo/res/convert\nPAPERSIZE=\n");
    // The embedded "touch pwned" must not have run where the script works.
    EXPECT_FALSE(fs::exists(root + "prinzo/res/convert/pwned"));
    fs::remove_all(root);
}

// Each test gets its own install tree with the convert and utilities folders, a recording UI and a
// recording launcher. context() hands the tree's folder to the code under test.
class ImagePage : public ::testing::Test {
protected:
    PageContext context()
    {
        return {m_ui, m_launcher, [this] { return m_root; }};
    }
    // An unreadable file yields "<missing>", so a comparison fails with a readable value.
    std::string file(std::string_view relative) const
    {
        auto r = vh::readFile(m_root + std::string(relative));
        return r ? *r : "<missing>";
    }
    void put(std::string_view relative, std::string_view bytes)
    {
        ASSERT_TRUE(vh::writeFileAtomic(m_root + std::string(relative), bytes).ok());
    }
    // Calls that were not waited for are the desktop opens, and the first argument of each is the
    // path opened.
    std::vector<std::string> opened() const
    {
        std::vector<std::string> out;
        for (const auto& c : m_launcher.calls)
            if (!c.waited)
                out.push_back(c.options.arguments.at(0));
        return out;
    }

    // Members are initialised in declaration order, so m_tree exists before m_root asks it for its
    // folder.
    vh::testing::InstallTree m_tree {
        "inkrest images 'a' " + std::to_string(::getpid()), {"prinzo/res/convert", "prinzo/res/utilities"}};
    std::string m_root = m_tree.folder();
    RecordingPageUi m_ui;
    RecordingLauncher m_launcher;
};

TEST_F(ImagePage, ResolutionRange)
{
    struct Case {
        int resolution;
        bool accepted;
    } cases[] = {{0, false}, {1, true}, {1200, true}, {1201, false}, {-5, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.resolution);
        // Both recorders are cleared so that each case sees only its own messages and calls.
        m_ui.clear();
        m_launcher.calls.clear();
        Outcome outcome = ConvertToImages(context(), {c.resolution, "tiff24nc          tif"});
        // The status and the wait cursor are cleared on the accepted path and on the refused path
        // alike.
        EXPECT_EQ(m_ui.status(), "");
        EXPECT_FALSE(m_ui.waitCursorShown());
        if (c.accepted) {
            EXPECT_EQ(outcome, Outcome::Success);
            EXPECT_TRUE(m_ui.messages().empty());
            ASSERT_EQ(m_launcher.calls.size(), 2u);
            // The first recorded call is the batch run, started in the convert folder.
            EXPECT_EQ(m_launcher.calls[0].options.workingDirectory, m_root + "prinzo/res/convert/");
            // The script left on disk carries the requested resolution, e.g. " -r1200 ".
            EXPECT_NE(file("prinzo/res/utilities/jpeg.sh").find(" -r" + std::to_string(c.resolution) + " "),
                std::string::npos);
            EXPECT_EQ(opened(), std::vector<std::string> {m_root + "prinzo/output/temp001.tif"});
        } else {
            EXPECT_EQ(outcome, Outcome::Failure);
            EXPECT_EQ(m_ui.messages(),
                std::vector<std::string> {"Please specify a resolution between 1 and 1200 pixels per inch."});
            EXPECT_TRUE(m_launcher.calls.empty());
        }
    }
    // The output folder exists even though some cases were refused, because it is created before
    // the resolution is checked.
    EXPECT_TRUE(fs::is_directory(m_root + "prinzo/output"));
}

TEST_F(ImagePage, FailedConversionOpensNothing)
{
    // A run result of 1 makes the batch fail, and the message carries its exit status.
    m_launcher.runResult.code = 1;
    EXPECT_EQ(ConvertToImages(context(), {300, "jpeg          jpg"}), Outcome::Failure);
    ASSERT_EQ(m_ui.messages().size(), 1u);
    EXPECT_NE(m_ui.messages()[0].find("exited with status 1"), std::string::npos);
    EXPECT_TRUE(opened().empty());
    EXPECT_EQ(m_ui.status(), "");
}

// Ghostscript itself on a two-page job: one image per page, at the chosen resolution.
TEST_F(ImagePage, GhostscriptWritesOneImagePerPage)
{
    // The test is skipped unless Ghostscript is found both by toolPath and by the shell.
    if (vh::toolPath("gs").empty() || std::system("command -v gs >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "Ghostscript is not installed";
    // A start-up file holding only comments, so the pages keep the size the job sets.
    put("prinzo/res/convert/gs_init.ps", "%!PS\n% the printer's start-up file\n");
    // Two pages of 144 by 72 points, which should give exactly two images.
    put("prinzo/temp.ps",
        "%!PS-Adobe-3.0\n%%Pages: 2\n"
        "%%Page: 1 1\n<< /PageSize [144 72] >> setpagedevice\nnewpath 0 0 moveto 10 10 lineto stroke "
        "showpage\n"
        "%%Page: 2 2\n<< /PageSize [144 72] >> setpagedevice\nshowpage\n%%EOF\n");
    SystemLauncher real;
    PageContext ctx {m_ui, real, [this] { return m_root; }};
    // Opening the first image is recorded, not done: point the opener at a program that does nothing.
    setenv("VARNHOLT_TOOL_XDG_OPEN", "true", 1);
    EXPECT_EQ(ConvertToImages(ctx, {36, "png256          png"}), Outcome::Success);
    unsetenv("VARNHOLT_TOOL_XDG_OPEN");
    EXPECT_TRUE(m_ui.messages().empty());
    for (const char* name : {"temp001.png", "temp002.png"}) {
        SCOPED_TRACE(name);
        auto png = vh::readFile(m_root + "prinzo/output/" + name);
        ASSERT_TRUE(png.ok());
        ASSERT_GT(png->size(), 24u);
        // This reads a big-endian 32-bit value. In a PNG, width and height sit at bytes 16 and 20,
        // after the 8-byte signature and the IHDR chunk's length and type.
        auto be32 = [&](std::size_t at) {
            return (unsigned char)(*png)[at] << 24 | (unsigned char)(*png)[at + 1] << 16
                | (unsigned char)(*png)[at + 2] << 8 | (unsigned char)(*png)[at + 3];
        };
        EXPECT_EQ(be32(16), 72u) << "144 points at 36 pixels per inch";
        // 72 points is one inch, and at 36 pixels per inch that gives 36 pixels.
        EXPECT_EQ(be32(20), 36u);
    }
    // No third image, so Ghostscript wrote one image per page and no more.
    EXPECT_FALSE(fs::exists(m_root + "prinzo/output/temp003.png"));
}

// The marker is followed by a blank CRLF line, the old settings, and the end text; the end text's
// first CRLF pair repeats before "def".
constexpr std::string_view kPdfwr = "/AutoRotatePages /PageByPage\r\n"
                                    "/.prepressACSImageDict mark\r\n"
                                    "\r\n"
                                    "  /QFactor 0.15\r\n"
                                    ".dicttomark readonly\r\n\r\n.dicttomark readonly def\r\n";

TEST(ImageSettings, ReplacesTheRegionBetweenTheAnchors)
{
    // The "\r" after the marker is kept, while its "\n" and the old "  /QFactor 0.15" are replaced
    // by the fragment.
    auto once = replaceImageSettings(kPdfwr, "  /QFactor 0.5\r\n");
    ASSERT_TRUE(once.ok());
    EXPECT_EQ(*once,
        "/AutoRotatePages /PageByPage\r\n"
        "/.prepressACSImageDict mark\r\n"
        "\r  /QFactor 0.5\r\n"
        ".dicttomark readonly\r\n\r\n.dicttomark readonly def\r\n");
    // Applying the same fragment to the result changes nothing, because the region between the
    // anchors is replaced each time.
    auto twice = replaceImageSettings(*once, "  /QFactor 0.5\r\n");
    ASSERT_TRUE(twice.ok());
    EXPECT_EQ(*twice, *once) << "replaced, not added to";

    // The three failures are: no marker, no end text, and an end text that occurs only before the
    // marker.
    EXPECT_FALSE(replaceImageSettings("no marker", "x").ok());
    EXPECT_FALSE(replaceImageSettings("/.prepressACSImageDict mark\r\n\r\n no end", "x").ok());
    EXPECT_FALSE(replaceImageSettings(
        ".dicttomark readonly\r\n\r\n.dicttomark readonly /.prepressACSImageDict mark\r\n\r\n", "x")
                     .ok())
        << "the end text counts only after the marker";
}

TEST_F(ImagePage, SetPdfImageResolution)
{
    put("prinzo/res/prinzo.ini", "[Parameters]\r\nEdit Rotate Pages=1\r\n");
    // The length of 21 keeps the zero byte and "junk" in the file: 16 bytes of settings, the zero,
    // and 4 more.
    put("prinzo/res/utilities/Medium.set", std::string("  /QFactor 0.4\r\n\0junk", 21));
    put("prinzo/res/convert/gs_pdfwr.ps", kPdfwr);
    EXPECT_EQ(SetPdfImageResolution(context(), "Medium"), Outcome::Success);
    EXPECT_TRUE(m_ui.messages().empty());
    EXPECT_EQ(
        GetPrivateProfileString("Parameters", "Resolution", "", m_root + "prinzo/res/prinzo.ini"), "Medium");
    // With this ini, ReapplyRotation is expected to rewrite the first line to "/AutoRotatePages
    // /None" and store Rotate Pages as "0".
    EXPECT_EQ(file("prinzo/res/convert/gs_pdfwr.ps"),
        "/AutoRotatePages /None\r\n"
        "/.prepressACSImageDict mark\r\n"
        "\r  /QFactor 0.4\r\n"
        ".dicttomark readonly\r\n\r\n.dicttomark readonly def\r\n")
        << "fragment up to its zero byte, rotation choice applied again";
    EXPECT_EQ(
        GetPrivateProfileString("Parameters", "Rotate Pages", "", m_root + "prinzo/res/prinzo.ini"), "0");
}

TEST_F(ImagePage, SetPdfImageResolutionFailures)
{
    // Low.set does not exist yet, and the failed read stops before the ini is touched.
    put("prinzo/res/prinzo.ini", "[Parameters]\r\nResolution=High\r\n");
    EXPECT_EQ(SetPdfImageResolution(context(), "Low"), Outcome::Failure);
    EXPECT_EQ(m_ui.messages(),
        std::vector<std::string> {
            "The .set file could not be opened. If this problem persists please reinstall "
            "Inkrest."});
    EXPECT_EQ(file("prinzo/res/prinzo.ini"), "[Parameters]\r\nResolution=High\r\n") << "nothing changes";

    m_ui.clear();
    // Low.set is present this time, but gs_pdfwr.ps has no image-dictionary marker, so only the
    // edit fails.
    put("prinzo/res/utilities/Low.set", "low");
    put("prinzo/res/convert/gs_pdfwr.ps", "/AutoRotatePages /None\r\nno image dictionary");
    EXPECT_EQ(SetPdfImageResolution(context(), "Low"), Outcome::Failure);
    EXPECT_EQ(m_ui.messages(),
        std::vector<std::string> {
            "The file: ../prinzo/res/convert/gs_pdfwr.ps may have been corrupted. If this "
            "problem persists please reinstall prinzo."});
    EXPECT_EQ(
        GetPrivateProfileString("Parameters", "Resolution", "", m_root + "prinzo/res/prinzo.ini"), "Low")
        << "stored although the edit failed";
    EXPECT_EQ(file("prinzo/res/convert/gs_pdfwr.ps"), "/AutoRotatePages /PageByPage\r\nno image dictionary")
        << "the rotation choice (default: as necessary) is applied again";

    m_ui.clear();
    // A path-like choice is refused with a single message, before any file is read.
    EXPECT_EQ(SetPdfImageResolution(context(), "../../x"), Outcome::Failure) << "only the three choices";
    EXPECT_EQ(m_ui.messages().size(), 1u);
}

} // namespace
