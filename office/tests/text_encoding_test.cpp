/*
 * Checks how textCharset and fileCharset choose a character set. Known prose is encoded with iconv
 * into a legacy code page, and the charset name the engine uses is expected back. Input that is
 * short, unsure or does not decode is expected to fall back to MS_1252. fileCharset is checked on
 * temporary files, where only the first mebibyte is judged and a character split by that limit
 * still counts as UTF-8.
 */
#include "office/text_encoding.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iconv.h>
#include <unistd.h>

using vh::office::fileCharset;
using vh::office::textCharset;

namespace {

// The UTF-8 text in another encoding, as iconv writes it.
std::string encode(std::string_view utf8, const char* encoding)
{
    // iconv_open returns (iconv_t)-1 for an unknown encoding; the failure is recorded and the test
    // goes on.
    iconv_t converter = iconv_open(encoding, "UTF-8");
    if (converter == iconv_t(-1))
        ADD_FAILURE() << "iconv knows no " << encoding;
    // Four bytes of room per UTF-8 byte is more than any encoding used here needs, UTF-16 with its
    // byte order mark included.
    std::string out(utf8.size() * 4, '\0');
    // iconv takes a non-const char** and advances it past what it has converted; it does not write
    // the input.
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size(), outLeft = out.size();
    char* target = out.data();
    // A single call converts the whole text, since the output buffer cannot run short; (size_t)-1
    // means a character has no form in the target.
    if (iconv(converter, &in, &inLeft, &target, &outLeft) == std::size_t(-1))
        ADD_FAILURE() << "the text has no form in " << encoding;
    iconv_close(converter);
    // outLeft is the unused room, so trimming it leaves exactly the bytes iconv wrote.
    out.resize(out.size() - outLeft);
    return out;
}

// A few lines of prose in each script.
const std::string_view Japanese = "羅生門\n芥川龍之介\n"
                                  "ある日の暮方の事である。一人の下人が、羅生門の下で雨やみを待っていた。\n"
                                  "広い門の下には、この男のほかに誰もいない。\n";
// The same passage in simplified and in traditional characters, so that GB and Big5 are each
// tested on text written in their own script.
const std::string_view Simplified = "孙子兵法\n始计第一\n"
                                    "孙子曰：兵者，国之大事，死生之地，存亡之道，不可不察也。\n";
const std::string_view Traditional = "孫子兵法\n始計第一\n"
                                     "孫子曰：兵者，國之大事，死生之地，存亡之道，不可不察也。\n";
const std::string_view Korean = "운수 좋은 날\n현진건\n"
                                "새침하게 흐린 품이 눈이 올 듯하더니 눈은 아니 오고 얼다가 만 비가 "
                                "추적추적 내리는 날이었다.\n";
const std::string_view Russian = "Война и мир\nЛев Толстой\n"
                                 "Генуя и Лукка стали не больше, как поместьями фамилии Бонапарте. "
                                 "Нет, я вам вперед говорю, если вы мне не скажете, что у нас война, "
                                 "я вас больше знать не хочу.\n";
const std::string_view Greek = "Η Οδύσσεια\nΌμηρος\n"
                               "Τον άνδρα πες μου, Μούσα, τον πολύτροπο, που τόσο πολύ περιπλανήθηκε, "
                               "αφού την ιερή πόλη της Τροίας κούρσεψε. Πολλών ανθρώπων είδε τις "
                               "πόλεις και γνώρισε το νου τους.\n";
const std::string_view Hebrew = "בראשית\n"
                                "בראשית ברא אלהים את השמים ואת הארץ. והארץ היתה תהו ובהו, וחשך על פני "
                                "תהום, ורוח אלהים מרחפת על פני המים. ויאמר אלהים יהי אור, ויהי אור.\n";
const std::string_view Arabic = "كليلة ودمنة\n"
                                "قال دبشليم الملك لبيدبا الفيلسوف وهو رأس البراهمة: اضرب لي مثلا "
                                "لمتحابين يقطع بينهما الكذوب المحتال حتى يحملهما على العداوة والبغضاء.\n";
const std::string_view French = "Candide, ou l'Optimisme\n"
                                "Il y avait en Westphalie, dans le château de M. le baron de "
                                "Thunder-ten-tronckh, un jeune garçon à qui la nature avait donné les "
                                "mœurs les plus douces. Ça coûte 5 €.\n";
// Outside ASCII there is only punctuation here, so the detector has no accented letters to go by.
const std::string_view English = "He said “hello” – and left. It’s a nice day, isn’t it?\n";
const std::string_view Polish = "Pan Tadeusz\nLitwo! Ojczyzno moja! ty jesteś jak zdrowie. Ile cię "
                                "trzeba cenić, ten tylko się dowie, kto cię stracił.\n";

} // namespace

// Code pages a Windows code page extends map to the Windows one: SHIFT_JIS and CP932 both give
// MS_932. GB2312, GBK and GB18030 all give GB_18030.
TEST(TextEncoding, LegacyTextIsReadInTheCodePageItWasWrittenIn)
{
    struct Case {
        std::string_view text;
        const char* encoding; // iconv's name; nullptr keeps the UTF-8
        std::string_view charset; // the engine's name
    };
    const Case cases[] = {
        {Japanese, nullptr, "UTF8"},
        {Japanese, "SHIFT_JIS", "MS_932"},
        {Japanese, "CP932", "MS_932"},
        {Japanese, "EUC-JP", "EUC_JP"},
        {Simplified, "GB2312", "GB_18030"},
        {Simplified, "GBK", "GB_18030"},
        {Simplified, "GB18030", "GB_18030"},
        {Traditional, "BIG5", "MS_950"},
        {Korean, "EUC-KR", "MS_949"},
        {Russian, nullptr, "UTF8"},
        {Russian, "CP1251", "MS_1251"},
        {Russian, "KOI8-R", "KOI8_R"},
        {Russian, "ISO-8859-5", "ISO_8859_5"},
        {Greek, "ISO-8859-7", "ISO_8859_7"},
        {Hebrew, "CP1255", "MS_1255"},
        {Arabic, "CP1256", "MS_1256"},
        {Arabic, "ISO-8859-6", "ISO_8859_6"},
        // Latin text: what the detector says of a few accented letters is a guess.
        {French, "CP1252", "MS_1252"},
        {English, "CP1252", "MS_1252"},
        {Polish, "ISO-8859-2", "MS_1252"},
        // Byte order marks.
        {Russian, "UTF-16", "UNICODE"},
        {Japanese, "UTF-16BE", "UNICODE"},
    };
    for (const Case& c : cases) {
        // The label takes the first 12 bytes, which may split a character; it only names the case.
        SCOPED_TRACE(std::string(c.text.substr(0, 12)) + " in " + (c.encoding ? c.encoding : "UTF-8"));
        std::string bytes = c.encoding ? encode(c.text, c.encoding) : std::string(c.text);
        // iconv writes no byte order mark for UTF-16BE, so one is added here; the plain UTF-16
        // case relies on the mark iconv writes itself.
        if (std::string_view(c.encoding ? c.encoding : "") == "UTF-16BE")
            bytes = "\xFE\xFF" + bytes;
        EXPECT_EQ(textCharset(bytes).name, c.charset);
    }
}

// Each case here is either too little text to be sure of or fails to decode in the detected code
// page, so each falls back to MS_1252.
TEST(TextEncoding, AnUnsureAnswerIsTheWindowsCodePage)
{
    std::string japanese = encode(Japanese, "SHIFT_JIS");
    // Without the full stop, the line feed and the last byte of the last syllable.
    std::string korean = encode(Korean, "EUC-KR");
    // Without cut, the dangling lead byte fails the decode check; with cut, as at the end of this
    // test, the same bytes pass as the start of a longer file.
    korean.resize(korean.size() - 3);
    struct Case {
        const char* name;
        std::string bytes;
        std::string_view charset;
    };
    // Four bytes are two Shift-JIS characters, which scores under the CJK threshold of 50.
    const Case cases[] = {
        {"two Japanese characters", japanese.substr(0, 4), "MS_1252"},
        // "ü" and "ße" pair up as two Shift-JIS characters.
        {"a German word",
            "Gr\xfc\xdf"
            "e",
            "MS_1252"},
        // Shift-JIS to the detector, but a lead byte followed by a line feed decodes in no code
        // page of the family.
        {"broken Shift-JIS", japanese.substr(0, 40) + "\x82\n" + japanese.substr(40), "MS_1252"},
        {"Korean cut at the end", korean, "MS_1252"},
        {"UTF-8 with its byte order mark and a stray byte",
            "\xEF\xBB\xBF"
            "caf\xE9",
            "UTF8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(textCharset(c.bytes).name, c.charset);
    }
    // The same cut at the end of what is read of a longer file is no fault.
    EXPECT_EQ(textCharset(korean, true).name, "MS_949");
}

// fileCharset reads up to one byte past the mebibyte. That extra byte tells it the file goes on,
// so it cuts at the limit and tolerates a divided character there.
TEST(TextEncoding, FilesAreJudgedOnTheirFirstMebibyte)
{
    // Matches the read limit in fileCharset.
    constexpr std::size_t mebibyte = 1 << 20;
    const std::string umlaut = "\xc3\xbc", euro = "\xe2\x82\xac";
    const std::string japanese = encode(Japanese, "SHIFT_JIS");
    struct Case {
        const char* name;
        std::string bytes;
        std::string_view charset;
    };
    // Example "character cut by the limit": the file is a mebibyte plus two bytes. The read stops
    // at a mebibyte plus one, so cut is true. Resizing to the limit leaves the umlaut's lead byte
    // last, and isUtf8 drops that byte because its sequence would be two bytes long. In "file ends
    // inside a character" the file is exactly a mebibyte, so cut is false and the lone lead byte
    // is invalid.
    const Case cases[] = {
        {"empty", "", "UTF8"},
        {"ascii", "plain text\r\n", "UTF8"},
        {"utf-8",
            "Gr" + umlaut
                + "\xc3\x9f"
                  "e "
                + euro,
            "UTF8"},
        {"windows-1252",
            "Gr\xfc\xdf"
            "e \x80",
            "MS_1252"},
        {"lead byte at the end", "abc\xc3", "MS_1252"},
        {"overlong lead", "\xf8\x88\x80\x80\x80", "MS_1252"},
        // Well-formed only: what no UTF-8 writer produces is read as the code page.
        {"overlong slash", "a\xc0\xaf", "MS_1252"},
        {"encoded surrogate", "\xed\xa0\x80", "MS_1252"},
        // The mebibyte ends inside a character: the rest of it follows in the file.
        {"character cut by the limit", std::string(mebibyte - 1, 'a') + umlaut + "b", "UTF8"},
        {"euro cut by the limit", std::string(mebibyte - 2, 'a') + euro, "UTF8"},
        {"file ends inside a character", std::string(mebibyte - 1, 'a') + "\xc3", "MS_1252"},
        {"windows-1252 after the limit is not read", std::string(mebibyte, 'a') + "\xfc", "UTF8"},
        {"windows-1252 just before the limit",
            std::string(mebibyte - 1, 'a')
                + "\xfc"
                  "b",
            "MS_1252"},
        {"Shift-JIS cut by the limit",
            japanese + std::string(mebibyte - japanese.size() - 1, '\n') + japanese, "MS_932"},
    };
    // The process id keeps parallel test runs from sharing the file.
    std::string path
        = (std::filesystem::temp_directory_path() / ("text-encoding-" + std::to_string(getpid()) + ".txt"))
              .string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // trunc overwrites the previous case, including the longer files.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
        EXPECT_EQ(fileCharset(path).name, c.charset);
    }
    std::filesystem::remove(path);
}
