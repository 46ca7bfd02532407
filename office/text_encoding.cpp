// The character set of plain text files: byte order marks, UTF-8, and ICU's charset detector for
// the legacy code pages.
#include "office/text_encoding.h"

#include "platform/core/text.h"

#include <rtl/textenc.h>
#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>

#include <array>
#include <fstream>
#include <memory>

namespace vh::office {

namespace {

// The engine's name for a character set is the name of its constant.
#define VH_CHARSET(NAME) (Charset {#NAME, RTL_TEXTENCODING_##NAME})

constexpr Charset Utf8 = VH_CHARSET(UTF8);
constexpr Charset Utf16 = VH_CHARSET(UNICODE); // byte order from the byte order mark
constexpr Charset Windows1252 = VH_CHARSET(MS_1252);

enum class Script {
    // Ideographs and syllables in two-byte sequences; the detector's confidence counts the common
    // characters of the language among them.
    Cjk,
    // An alphabet of its own in the upper half of a single-byte code page.
    Alphabet,
};

struct Legacy {
    std::string_view detected; // ICU's name for the detector's answer
    Charset charset;
    const char* converter; // ICU's converter for the same bytes, to check that they decode
    Script script;
};

// Where the Windows code page extends the standard one (Japanese, Korean, Traditional Chinese),
// the Windows one is taken: Windows programs write its extra characters.
const Legacy legacies[] = {
    {"Shift_JIS", VH_CHARSET(MS_932), "windows-31j", Script::Cjk},
    {"EUC-JP", VH_CHARSET(EUC_JP), "EUC-JP", Script::Cjk},
    {"GB18030", VH_CHARSET(GB_18030), "GB18030", Script::Cjk},
    {"Big5", VH_CHARSET(MS_950), "windows-950", Script::Cjk},
    {"EUC-KR", VH_CHARSET(MS_949), "windows-949", Script::Cjk},
    {"windows-1251", VH_CHARSET(MS_1251), "windows-1251", Script::Alphabet},
    {"KOI8-R", VH_CHARSET(KOI8_R), "KOI8-R", Script::Alphabet},
    {"ISO-8859-5", VH_CHARSET(ISO_8859_5), "ISO-8859-5", Script::Alphabet},
    {"ISO-8859-7", VH_CHARSET(ISO_8859_7), "ISO-8859-7", Script::Alphabet},
    {"windows-1253", VH_CHARSET(MS_1253), "windows-1253", Script::Alphabet},
    // Hebrew in logical or visual order: the same letters.
    {"ISO-8859-8-I", VH_CHARSET(MS_1255), "windows-1255", Script::Alphabet},
    {"ISO-8859-8", VH_CHARSET(MS_1255), "windows-1255", Script::Alphabet},
    {"windows-1255", VH_CHARSET(MS_1255), "windows-1255", Script::Alphabet},
    {"ISO-8859-6", VH_CHARSET(ISO_8859_6), "ISO-8859-6", Script::Alphabet},
    {"windows-1256", VH_CHARSET(MS_1256), "windows-1256", Script::Alphabet},
};

#undef VH_CHARSET

// The confidence (0-100) the detector needs. A CJK answer on a few lines of real text scores 100,
// while Western text scores 0 there (its accented letters do not pair up); up to ten two-byte
// characters score 10, as "Grüße" does for Shift-JIS, and stay unsure; the alphabets score
// lower, from the share of the language's common letter triples among the text's (which a Latin
// text, its letters in the lower half, does not reach).
constexpr int CjkConfidence = 50;
constexpr int AlphabetConfidence = 20;
// The detector reads this much; it is enough to judge, and the rest only costs time.
constexpr std::size_t SampleSize = 64 * 1024;

// Whether the bytes decode in the converter's character set without an invalid or unassigned
// sequence. With `cut`, a sequence that the end divides is not judged.
bool decodesIn(const char* converter, std::string_view bytes, bool cut)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, void (*)(UConverter*)> decoder(ucnv_open(converter, &status), ucnv_close);
    if (U_FAILURE(status))
        return false;
    ucnv_setToUCallBack(decoder.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status))
        return false;
    std::array<UChar, 4096> buffer;
    const char* source = bytes.data();
    const char* end = source + bytes.size();
    do {
        status = U_ZERO_ERROR;
        UChar* target = buffer.data();
        ucnv_toUnicode(decoder.get(), &target, target + buffer.size(), &source, end, nullptr, !cut, &status);
    } while (status == U_BUFFER_OVERFLOW_ERROR);
    return U_SUCCESS(status);
}

// The legacy character set the detector is sure of, or Windows-1252.
Charset legacyCharset(std::string_view bytes, bool cut)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCharsetDetector, void (*)(UCharsetDetector*)> detector(
        ucsdet_open(&status), ucsdet_close);
    if (U_FAILURE(status))
        return Windows1252;
    std::string_view sample = bytes.substr(0, SampleSize);
    ucsdet_setText(detector.get(), sample.data(), int32_t(sample.size()), &status);
    const UCharsetMatch* match = ucsdet_detect(detector.get(), &status);
    if (U_FAILURE(status) || !match)
        return Windows1252;
    const char* name = ucsdet_getName(match, &status);
    int confidence = ucsdet_getConfidence(match, &status);
    if (U_FAILURE(status) || !name)
        return Windows1252;
    for (const Legacy& legacy : legacies) {
        if (legacy.detected != name)
            continue;
        bool sure = confidence >= (legacy.script == Script::Cjk ? CjkConfidence : AlphabetConfidence);
        if (sure && decodesIn(legacy.converter, bytes, cut))
            return legacy.charset;
        break;
    }
    return Windows1252;
}

// Whether `bytes` decode as UTF-8. With `cut`, the bytes are the start of a longer file, so a
// sequence that the cut divides at the end still counts.
bool isUtf8(std::string_view bytes, bool cut)
{
    if (cut) {
        // The last lead byte among the final three: its sequence may run past the cut.
        for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
            unsigned char c = static_cast<unsigned char>(bytes[bytes.size() - back]);
            if ((c & 0xC0) == 0x80)
                continue;
            std::size_t length = (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
            if (length > back)
                bytes.remove_suffix(back);
            break;
        }
    }
    return text::isValidUtf8(bytes);
}

} // namespace

bool isUtf8Text(std::string_view bytes)
{
    return isUtf8(bytes, false);
}

Charset textCharset(std::string_view bytes, bool cut)
{
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        return Utf8;
    if (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF")
        return Utf16;
    if (isUtf8(bytes, cut))
        return Utf8;
    return legacyCharset(bytes, cut);
}

Charset fileCharset(const std::string& path)
{
    constexpr std::size_t limit = 1 << 20;
    std::ifstream in(path, std::ios::binary);
    std::string bytes(limit + 1, '\0');
    in.read(bytes.data(), std::streamsize(bytes.size()));
    bytes.resize(std::size_t(in.gcount()));
    bool cut = bytes.size() > limit;
    if (cut)
        bytes.resize(limit);
    return textCharset(bytes, cut);
}

} // namespace vh::office
