// The page scanner behind every post-processing tool: it copies the printer's job file chunk by
// chunk and inserts a text at every page it finds. Everything that is not inserted is copied
// byte for byte (zero bytes included), and memory use does not grow with the job.
#pragma once

#include "platform/core/result.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vh::inkrest {

// Where the text goes on each page. Page-marker mode reads 1050 bytes per step and consumes at
// most 1000; page-setup mode reads 10050 and consumes at most 10000. The 50 extra bytes are
// look-ahead: searched, but written only by a later step.
enum class PlacementMode {
    PageMarker, // right after the page's comment "%%Page: label k"
    PageSetup, // right after the "%%EndPageSetup" of the page (or after its marker without one)
};

struct StepSizes {
    std::size_t read;
    std::size_t consumed;
};
StepSizes stepSizes(PlacementMode mode);

// What is inserted at the n-th page found (n counts every insertion of one rewrite, from 1).
class InsertionSource {
public:
    // The same text at every page.
    static InsertionSource fixed(std::string text);
    // The template with every "#pp#" replaced by n; n runs on across combined jobs.
    static InsertionSource numbered(std::string pageTemplate);
    // The n-th text of the list, the empty text once the list is used up.
    static InsertionSource perPage(std::vector<std::string> texts);

    std::string textFor(std::size_t n) const;

private:
    enum class Kind { Fixed, Numbered, PerPage };
    Kind m_kind = Kind::Fixed;
    std::string m_text;
    std::vector<std::string> m_texts;
};

// A job to read by position, and a sink for the rewritten copy. Both may fail; a failure ends
// the rewrite.
class JobInput {
public:
    virtual ~JobInput() = default;
    virtual std::uint64_t size() const = 0;
    // Reads up to `count` bytes at `offset`; 0 only at the end.
    virtual Result<std::size_t> readAt(std::uint64_t offset, char* buffer, std::size_t count) = 0;
};

class JobOutput {
public:
    virtual ~JobOutput() = default;
    virtual Result<void> write(std::string_view bytes) = 0;
};

struct RewriteStats {
    std::size_t insertions = 0;
    std::uint64_t bytesRead = 0;
    std::uint64_t bytesWritten = 0;
};

// Copies `input` to `output`, inserting the source's text at every page of every job found.
//
// The scanner looks only for the comment of the page it expects next, by its ordinal k: a line
// "%%Page: label k", where the label is what the application prints on the page ("3", "iv", "(A-1)")
// and may differ from k; k starts at 1 and grows with every insertion. The comment's line holds
// nothing after k but blanks and is at most 255 bytes long. Every search starts at the scan point
// (the start of the step, then just after each inserted text), so nothing is found twice and
// inserted text is never searched. A "%%EOF" in the consumed part that is not followed by
// "\r\nend" (the end of an embedded stationery) is a possible job end: from there the first of
// the expected page (a figure with its own "%%EOF" inside a page) and the page of ordinal 1 (the
// next job) decides, however many steps later it comes.
Result<RewriteStats> rewriteJob(
    JobInput& input, JobOutput& output, PlacementMode mode, const InsertionSource& source);

// In-memory twins, for tests and fuzzers.
class StringJobInput : public JobInput {
public:
    explicit StringJobInput(std::string_view bytes)
        : m_bytes(bytes)
    { }
    std::uint64_t size() const override { return m_bytes.size(); }
    Result<std::size_t> readAt(std::uint64_t offset, char* buffer, std::size_t count) override;

private:
    std::string_view m_bytes;
};

class StringJobOutput : public JobOutput {
public:
    Result<void> write(std::string_view bytes) override;
    const std::string& bytes() const { return m_bytes; }

private:
    std::string m_bytes;
};

// Convenience for whole texts in memory.
Result<std::string> rewriteJobText(std::string_view job, PlacementMode mode, const InsertionSource& source);

} // namespace vh::inkrest
