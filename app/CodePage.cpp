/*
 * Turns bytes of a numbered code page into UTF-16 text, and single characters back into
 * Windows-1252 bytes. The constructor settles how an object decodes: 1252 and UTF-8 need no
 * converter, other positive numbers open one in ICU, and a number that can't be opened is marked
 * unknown. decode() picks its path from those fields and falls back on 1252, which has a character
 * for each byte value and so can't fail. The object owns its converter: a move hands it over and
 * the destructor closes it.
 */
#include "app/CodePage.h"

#include <QStringDecoder>

#include <unicode/ucnv.h>

#include <array>
#include <cstdio>
#include <utility>

namespace tarnwick {

namespace {

// 0x80..0x9F of Windows-1252; the five unassigned bytes keep their C1 value,
// as Windows itself maps them.
constexpr std::array<char16_t, 32> kHigh1252 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

bool isValidUtf8(QByteArrayView bytes)
{
    // Stateless makes a sequence cut off at the end count as an error instead of being held back
    // for a further call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString ignored = decoder.decode(bytes);
    return !decoder.hasError();
}

// The result may point into the caller's buffer, so it must not outlive it; 1361 gives "cp1361"
// there.
const char* icuName(int number, char* buffer, size_t size)
{
    switch (number) {
    case 10000:
        return "macintosh";
    case 10007:
        return "x-mac-cyrillic";
    case 932:
        return "windows-932";
    default:
        std::snprintf(buffer, size, "cp%d", number);
        return buffer;
    }
}

} // namespace

CodePage::CodePage(int number)
    : m_number(number)
{
    if (number == kWindows1252 || number == kUtf8)
        return;
    if (number <= 0) {
        m_unknown = true;
        return;
    }
    char buffer[32];
    UErrorCode error = U_ZERO_ERROR;
    m_converter = ucnv_open(icuName(number, buffer, sizeof buffer), &error);
    if (U_FAILURE(error)) {
        if (m_converter)
            ucnv_close(m_converter);
        m_converter = nullptr;
        m_unknown = true;
    }
}

CodePage::~CodePage()
{
    if (m_converter)
        ucnv_close(m_converter);
}

// The source is left without a converter, so the handle is closed once, by its new owner.
CodePage::CodePage(CodePage&& other) noexcept
    : m_number(other.m_number)
    , m_converter(std::exchange(other.m_converter, nullptr))
    , m_unknown(other.m_unknown)
{
}

CodePage& CodePage::operator=(CodePage&& other) noexcept
{
    if (this != &other) {
        if (m_converter)
            ucnv_close(m_converter);
        m_number = other.m_number;
        m_converter = std::exchange(other.m_converter, nullptr);
        m_unknown = other.m_unknown;
    }
    return *this;
}

QString CodePage::decode(QByteArrayView bytes) const
{
    if (bytes.isEmpty())
        return {};
    if (m_number == kUtf8)
        return QString::fromUtf8(bytes);
    if (m_unknown)
        return isValidUtf8(bytes) ? QString::fromUtf8(bytes) : decodeWindows1252(bytes);
    // Reached by 1252 itself and by an object whose converter was moved away.
    if (!m_converter)
        return decodeWindows1252(bytes);

    // No code page yields more UTF-16 units than twice its bytes.
    QString out(bytes.size() * 2 + 2, Qt::Uninitialized);
    UErrorCode error = U_ZERO_ERROR;
    // The two spare units in the buffer leave room for the terminating zero; the returned length
    // doesn't count it.
    const int32_t length = ucnv_toUChars(m_converter, reinterpret_cast<UChar*>(out.data()), int32_t(out.size()),
        bytes.data(), int32_t(bytes.size()), &error);
    if (U_FAILURE(error))
        return decodeWindows1252(bytes);
    out.truncate(length);
    return out;
}

// A caller must check for 0 before constructing a CodePage: that number would count as unknown,
// not as the document's code page.
int CodePage::forCharset(int charset)
{
    switch (charset) {
    case 77: return 10000;
    case 128: return 932;
    case 129: return 949;
    case 130: return 1361;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    case 254: return 437;
    case 255: return 850;
    default: return 0;
    }
}

int CodePage::windows1252Byte(char16_t character)
{
    if (character < 0x80 || (character >= 0xA0 && character <= 0xFF))
        return character;
    // The index gives the byte: 0x201C stands at index 19, so the answer is 0x93. U+0080 is not in
    // the table and ends at -1.
    for (size_t i = 0; i < kHigh1252.size(); ++i) {
        if (kHigh1252[i] == character)
            return int(0x80 + i);
    }
    return -1;
}

QString CodePage::decodeWindows1252(QByteArrayView bytes)
{
    QString out(bytes.size(), Qt::Uninitialized);
    QChar* dst = out.data();
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        *dst++ = QChar(b >= 0x80 && b < 0xA0 ? kHigh1252[b - 0x80] : char16_t(b));
    }
    return out;
}

} // namespace tarnwick
