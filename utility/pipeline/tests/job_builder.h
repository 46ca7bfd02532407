// Builds job texts with page comments at exact byte positions, for the scanner's tests.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vh::inkrest::testing {

class JobBuilder {
public:
    JobBuilder& text(std::string_view t)
    {
        m_job += t;
        return *this;
    }
    // Drawing commands up to absolute byte `position` (whole lines, then blanks).
    JobBuilder& padTo(std::size_t position)
    {
        constexpr std::string_view kLine = "0 0 moveto 1 1 lineto stroke\r\n";
        while (m_job.size() + kLine.size() <= position)
            m_job += kLine;
        if (m_job.size() < position)
            m_job.append(position - m_job.size(), ' ');
        return *this;
    }
    JobBuilder& pad(std::size_t bytes) { return padTo(m_job.size() + bytes); }
    JobBuilder& header()
    {
        return text("%!PS-Adobe-3.0\r\n%%Creator: test\r\n%%EndComments\r\n%%BeginProlog\r\n/m {moveto} "
                    "def\r\n%%EndProlog\r\n");
    }
    // A page with its setup section; `bodyBytes` of drawing after "%%EndPageSetup".
    JobBuilder& page(std::string_view label, std::size_t bodyBytes)
    {
        text("%%Page: ")
            .text(label)
            .text("\r\n%%BeginPageSetup\r\n<< /PageSize [612 792] >> setpagedevice\r\n%%EndPageSetup\r\n");
        pad(bodyBytes);
        return text("showpage\r\n");
    }
    JobBuilder& page(int k, std::size_t bodyBytes)
    {
        const std::string n = std::to_string(k);
        return page(n + " " + n, bodyBytes);
    }
    JobBuilder& trailer() { return text("%%Trailer\r\n%%EOF\r\n"); }
    std::size_t size() const { return m_job.size(); }
    const std::string& str() const { return m_job; }

private:
    std::string m_job;
};

} // namespace vh::inkrest::testing
