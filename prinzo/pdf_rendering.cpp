// PDF jobs rendered as PostScript, now or on a thread ahead of their turn.
#include "prinzo/pdf_rendering.h"

#include "platform/core/files.h"
#include "platform/core/process.h"
#include "prinzo/gs_conversion.h"
#include "prinzo/pdf_scan.h"
#include "prinzo/postscript_parts.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <filesystem>
#include <map>
#include <random>
#include <unistd.h>
#include <vector>

namespace vh::prinzo {

namespace {

// Below this many pages per part, a second pdftocairo costs more than it saves.
constexpr int kPagesPerPart = 40;
constexpr int kMostParts = 4;
// temp.ps and the renderings are working files, rewritten on every job: no flush.
constexpr WriteOptions kWorkingFile {.durability = Durability::Disposable};
// glibc's allocator settings for pdftocairo: never trim the heap, never map large blocks on their
// own. On pages with many small objects (a long workbook) cairo otherwise spends most of its time
// handing memory back to the system and asking for it again, page after page.
constexpr const char* kKeepFreedMemory
    = "glibc.malloc.trim_threshold=4294967295:"
      "glibc.malloc.mmap_threshold=4294967295:glibc.malloc.top_pad=67108864";

// The pages of the PDF "job.pdf" in the work folder, as pdfinfo counts them; 0 when it cannot.
int pageCount(Launcher& launcher, const std::string& work)
{
    auto info = runToolForOutput(launcher, toolPath("pdfinfo"), {"./job.pdf"}, work);
    if (!info)
        return 0;
    for (size_t at = 0; at < info->size();) {
        size_t end = info->find('\n', at);
        std::string_view line = std::string_view(*info).substr(at, end == std::string::npos ? end : end - at);
        if (line.rfind("Pages:", 0) == 0) {
            int pages = 0;
            auto digits = line.substr(line.find_first_not_of(" ", 6) == std::string_view::npos
                    ? 6
                    : line.find_first_not_of(" ", 6));
            auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pages);
            return ec == std::errc() ? pages : 0;
        }
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return 0;
}

// Six capital letters: `n` in base 26.
std::string subsetTag(unsigned long long n)
{
    std::string tag;
    for (int i = 0; i < 6; ++i, n /= 26)
        tag += static_cast<char>('A' + n % 26);
    return tag;
}

// Where the subset tags of a rendering start: far from those of any other rendering, most likely.
unsigned long long firstSubsetTag()
{
    static std::atomic<unsigned> count {0};
    std::random_device random;
    return (static_cast<unsigned long long>(random()) << 16)
        ^ (static_cast<unsigned long long>(::getpid()) << 4) ^ (count++ << 12);
}

} // namespace

std::string withDistinctSubsetTags(std::string pdf, unsigned long long first)
{
    std::map<std::string, std::string, std::less<>> tags;
    for (std::string_view key : {"/BaseFont", "/FontName"}) {
        for (size_t at = pdf.find(key); at != std::string::npos; at = pdf.find(key, at + key.size())) {
            const size_t name = pdf.find_first_not_of(" \t\r\n\f", at + key.size());
            if (name == std::string::npos || pdf[name] != '/' || pdf.size() < name + 8 || pdf[name + 7] != '+'
                || !std::all_of(pdf.begin() + static_cast<std::ptrdiff_t>(name) + 1,
                    pdf.begin() + static_cast<std::ptrdiff_t>(name) + 7,
                    [](char c) { return c >= 'A' && c <= 'Z'; }))
                continue;
            std::string& tag = tags[pdf.substr(name + 1, 6)];
            if (tag.empty())
                tag = subsetTag(first++);
            pdf.replace(name + 1, 6, tag);
        }
    }
    return pdf;
}

// A rendering defines its fonts under the font's own name ("/FontName /DejaVuSans"), one font for
// each subset of glyphs (the glyphs with Unicode names, the ligatures), and every rendering with
// the glyphs of its own document only; gs, given two fonts of one name in a job, mixes them up and
// draws glyphs as pictures without text ("DUMMY" read as "DMMY").
// A Type 1 font's encrypted program defines the font under its FontName, which is also the name the
// pages select it by ("/f-1-0 1 Tf"): renamed, it is defined once more under the name it had, else
// gs finds no font of that name and draws its words in a stand-in of other widths.
std::string withDistinctFontNames(std::string ps, unsigned long long first)
{
    constexpr std::string_view key = "/FontName /";
    constexpr std::string_view resourceEnd = "\n%%EndResource\n";
    for (size_t at = ps.find(key); at != std::string::npos; at = ps.find(key, at + key.size())) {
        if (at != 0 && ps[at - 1] != '\n')
            continue;
        size_t name = at + key.size();
        bool tagged = ps.size() > name + 7 && ps[name + 6] == '+'
            && std::all_of(
                ps.begin() + name, ps.begin() + name + 6, [](char c) { return c >= 'A' && c <= 'Z'; });
        const std::string was = ps.substr(name, ps.find_first_of(" \t\r\n", name) - name);
        const std::string tag = subsetTag(first++) + "+";
        ps.replace(name, tagged ? 7 : 0, tag);
        const size_t end = ps.find(resourceEnd, name);
        const size_t encrypted = ps.find("\ncurrentfile eexec", name);
        if (end != std::string::npos && encrypted < end) {
            const std::string now = tag + (tagged ? was.substr(7) : was);
            ps.insert(end + resourceEnd.size(), "/" + was + " /" + now + " findfont definefont pop\n");
        }
    }
    return ps;
}

std::string pdfPagesJob(std::string_view pdf, int pages)
{
    constexpr char kDigits[] = "0123456789abcdef";
    constexpr size_t kBytesPerLine = 64;
    const bool oldReader = mayMapGlyphsToSeveralCharacters(pdf);
    std::string job;
    job.reserve(2 * pdf.size() + pdf.size() / kBytesPerLine + 400 + static_cast<size_t>(pages) * 200);
    job += "%!PS-Adobe-3.0\n%%Creator: PRINZO\n%%Pages: " + std::to_string(pages)
        + "\n%%EndComments\n%%BeginProlog\n%%EndProlog\n%%BeginSetup\n";
    // The reader is chosen by the name NEWPDF wherever it is found first, so a definition in
    // userdict holds for this job only once it is taken away again at its end.
    if (oldReader)
        job += "userdict /NEWPDF false put\n";
    // The reader needs a file it can position in: the data in memory is one.
    job += "currentfile /ASCIIHexDecode filter /ReusableStreamDecode filter\n";
    for (size_t at = 0; at < pdf.size(); at += kBytesPerLine) {
        for (unsigned char c : pdf.substr(at, kBytesPerLine)) {
            job += kDigits[c >> 4];
            job += kDigits[c & 15];
        }
        job += '\n';
    }
    job += ">\nrunpdfbegin\n%%EndSetup\n";
    for (int page = 1; page <= pages; ++page) {
        const std::string n = std::to_string(page);
        job += "%%Page: " + n + " " + n + "\n%%BeginPageSetup\n" + n
            + " pdfgetpage dup /Page exch store pdfshowpage_init pdfshowpage_setpage\n"
              "userdict /prinzoPdfPage 3 -1 roll put\n%%EndPageSetup\n"
              "userdict /prinzoPdfPage get pdfshowpage_finish\n";
    }
    job += "%%Trailer\nrunpdfend\nuserdict /prinzoPdfPage undef\n";
    if (oldReader)
        job += "userdict /NEWPDF undef\n";
    job += "%%EOF\n";
    return job;
}

PdfRenderer::PdfRenderer(Launcher& launcher, PrinterLog log)
    : m_launcher(&launcher)
    , m_log(std::move(log))
{ }

Result<void> PdfRenderer::render(const std::string& pdf, const std::string& ps, const std::string& work) const
{
    // The job under a name of the work folder's own: the tools take no name that could read as
    // an option, and gs's naming rules do not reach the spool folder's.
    std::error_code linkError;
    std::filesystem::create_symlink(pdf, work + "job.pdf", linkError);
    if (linkError)
        return makeError("cannot link the job into " + work + ": " + linkError.message());
    std::string name = ps.substr(0, work.size()) == work ? "./" + ps.substr(work.size()) : ps;
    auto renderPart = [&](std::vector<std::string> range, const std::string& output, std::string toolOutput) {
        range.insert(range.begin(), "-ps");
        range.insert(range.end(), {"./job.pdf", output});
        return runTool(*m_launcher, toolPath("pdftocairo"), std::move(range), work,
            {.environment = {{"GLIBC_TUNABLES", kKeepFreedMemory}}, .outputName = std::move(toolOutput)});
    };
    // A long document is rendered in page ranges at once, one pdftocairo per processor, and the
    // parts joined: cairo spends its time page by page on one processor.
    int processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    int pages = processors >= 2 ? pageCount(*m_launcher, work) : 0;
    int parts = std::min({processors, pages / kPagesPerPart, kMostParts});
    if (parts >= 2) {
        std::vector<std::string> files(parts);
        std::vector<Result<void>> rendered(parts);
        {
            std::vector<std::jthread> renderers;
            for (int k = 0; k < parts; ++k) {
                int first = 1 + k * pages / parts, last = (k + 1) * pages / parts;
                files[k] = "./part-" + std::to_string(k + 1) + ".ps";
                renderers.emplace_back([&, k, first, last] {
                    rendered[k] = renderPart({"-f", std::to_string(first), "-l", std::to_string(last)},
                        files[k], "part-" + std::to_string(k + 1) + ".txt");
                });
            }
        }
        std::vector<std::string> texts;
        for (int k = 0; k < parts; ++k) {
            if (!rendered[k])
                return rendered[k];
            auto text = readFile(work + files[k].substr(2));
            if (!text)
                return text.error();
            texts.push_back(std::move(*text));
            ::unlink((work + files[k].substr(2)).c_str());
        }
        auto joined = joinPostScriptParts(texts);
        if (joined)
            return writeFileAtomic(
                ps, withDistinctFontNames(std::move(*joined), firstSubsetTag()), kWorkingFile);
        m_log.write("the parts of a PDF job could not be joined (" + joined.error().description
            + "); rendering it in one run");
    }
    if (auto rendered = renderPart({}, name, "tool-output.txt"); !rendered)
        return rendered;
    auto text = readFile(ps);
    if (!text)
        return text.error();
    return writeFileAtomic(ps, withDistinctFontNames(std::move(*text), firstSubsetTag()), kWorkingFile);
}

Result<void> PdfRenderer::renderForJob(
    const std::string& pdf, const std::string& ps, const std::string& work, Transparency transparency) const
{
    if (transparency == Transparency::FlattenedAndUsed
        || (transparency == Transparency::Flattened && pdfUsesTransparency(*m_launcher, pdf, work)))
        return render(pdf, ps, work);
    return renderKeepingText(pdf, ps, work);
}

Result<void> PdfRenderer::renderKeepingText(
    const std::string& pdf, const std::string& ps, const std::string& work) const
{
    std::error_code linkError;
    std::filesystem::create_symlink(pdf, work + "job.pdf", linkError);
    if (linkError)
        return makeError("cannot link the job into " + work + ": " + linkError.message());
    const int pages = pageCount(*m_launcher, work);
    ::unlink((work + "job.pdf").c_str());
    auto bytes = pages > 0 ? readFile(pdf) : Result<std::string>(std::string());
    if (pages <= 0 || !bytes) {
        m_log.write("the pages of a PDF job could not be counted or read; rendering it with cairo");
        return render(pdf, ps, work);
    }
    return writeFileAtomic(
        ps, pdfPagesJob(withDistinctSubsetTags(std::move(*bytes), firstSubsetTag()), pages), kWorkingFile);
}

Rendering::Rendering(const PdfRenderer& renderer, const WorkFolders& workFolders, std::string pdf,
    Transparency transparency, std::shared_future<void> after)
    : m_pdf(std::move(pdf))
    , m_finished(m_finishing.get_future().share())
    , m_thread([this, &renderer, &workFolders, transparency, after = std::move(after)] {
        if (after.valid())
            after.wait();
        Result<void> folder = workFolders.run([&](const std::string& work) -> Result<void> {
            std::string ps = work + "job.ps";
            auto rendered = renderer.renderForJob(m_pdf, ps, work, transparency);
            std::unique_lock lock(m_mutex);
            finish(rendered ? Result<std::string>(ps) : Result<std::string>(rendered.error()));
            m_changed.wait(lock, [&] { return m_used; });
            return {};
        });
        std::lock_guard lock(m_mutex);
        if (!m_ready)
            finish(folder.error());
    })
{ }

Rendering::~Rendering()
{
    {
        std::lock_guard lock(m_mutex);
        m_used = true;
        m_changed.notify_all();
    }
    m_thread.join();
}

const Result<std::string>& Rendering::postscript()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_ready; });
    return m_ps;
}

void Rendering::finish(Result<std::string> ps)
{
    m_ps = std::move(ps);
    m_ready = true;
    m_changed.notify_all();
    m_finishing.set_value();
}

} // namespace vh::prinzo
