/*
 * Finds the title of an HTML page from its raw bytes. find() first has decode() turn the body into
 * text, choosing the charset from a byte order mark, the header, a meta tag or UTF-8, in that
 * order. scan() then walks the markup once, preferring an og:title over the title element, and
 * clean() decodes references, folds whitespace and limits the length. decode() uses the same
 * scan() in a charset-only mode, before the real charset is known. The label and Content-Type
 * helpers serve both the header and the meta tag.
 */
#include "platform/HtmlTitle.h"

#include <QList>
#include <QStringDecoder>

#include <unicode/ucnv.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick {

namespace {

// One row of the table that namedEntity() searches by halving. A row out of byte order can hide
// itself and others; capitals sort before small letters, so "Zeta" stands before "aacute".
struct Entity {
    const char* name;
    char32_t code;
};

// The named references of HTML 4 plus "apos", sorted by name (byte order).
constexpr Entity kEntities[] = {
    {"AElig", 0xC6}, {"Aacute", 0xC1}, {"Acirc", 0xC2}, {"Agrave", 0xC0}, {"Alpha", 0x391},
    {"Aring", 0xC5}, {"Atilde", 0xC3}, {"Auml", 0xC4}, {"Beta", 0x392}, {"Ccedil", 0xC7},
    {"Chi", 0x3A7}, {"Dagger", 0x2021}, {"Delta", 0x394}, {"ETH", 0xD0}, {"Eacute", 0xC9},
    {"Ecirc", 0xCA}, {"Egrave", 0xC8}, {"Epsilon", 0x395}, {"Eta", 0x397}, {"Euml", 0xCB},
    {"Gamma", 0x393}, {"Iacute", 0xCD}, {"Icirc", 0xCE}, {"Igrave", 0xCC}, {"Iota", 0x399},
    {"Iuml", 0xCF}, {"Kappa", 0x39A}, {"Lambda", 0x39B}, {"Mu", 0x39C}, {"Ntilde", 0xD1},
    {"Nu", 0x39D}, {"OElig", 0x152}, {"Oacute", 0xD3}, {"Ocirc", 0xD4}, {"Ograve", 0xD2},
    {"Omega", 0x3A9}, {"Omicron", 0x39F}, {"Oslash", 0xD8}, {"Otilde", 0xD5}, {"Ouml", 0xD6},
    {"Phi", 0x3A6}, {"Pi", 0x3A0}, {"Prime", 0x2033}, {"Psi", 0x3A8}, {"Rho", 0x3A1},
    {"Scaron", 0x160}, {"Sigma", 0x3A3}, {"THORN", 0xDE}, {"Tau", 0x3A4}, {"Theta", 0x398},
    {"Uacute", 0xDA}, {"Ucirc", 0xDB}, {"Ugrave", 0xD9}, {"Upsilon", 0x3A5}, {"Uuml", 0xDC},
    {"Xi", 0x39E}, {"Yacute", 0xDD}, {"Yuml", 0x178}, {"Zeta", 0x396}, {"aacute", 0xE1},
    {"acirc", 0xE2}, {"acute", 0xB4}, {"aelig", 0xE6}, {"agrave", 0xE0}, {"alefsym", 0x2135},
    {"alpha", 0x3B1}, {"amp", 0x26}, {"and", 0x2227}, {"ang", 0x2220}, {"apos", 0x27},
    {"aring", 0xE5}, {"asymp", 0x2248}, {"atilde", 0xE3}, {"auml", 0xE4}, {"bdquo", 0x201E},
    {"beta", 0x3B2}, {"brvbar", 0xA6}, {"bull", 0x2022}, {"cap", 0x2229}, {"ccedil", 0xE7},
    {"cedil", 0xB8}, {"cent", 0xA2}, {"chi", 0x3C7}, {"circ", 0x2C6}, {"clubs", 0x2663},
    {"cong", 0x2245}, {"copy", 0xA9}, {"crarr", 0x21B5}, {"cup", 0x222A}, {"curren", 0xA4},
    {"dArr", 0x21D3}, {"dagger", 0x2020}, {"darr", 0x2193}, {"deg", 0xB0}, {"delta", 0x3B4},
    {"diams", 0x2666}, {"divide", 0xF7}, {"eacute", 0xE9}, {"ecirc", 0xEA}, {"egrave", 0xE8},
    {"empty", 0x2205}, {"emsp", 0x2003}, {"ensp", 0x2002}, {"epsilon", 0x3B5}, {"equiv", 0x2261},
    {"eta", 0x3B7}, {"eth", 0xF0}, {"euml", 0xEB}, {"euro", 0x20AC}, {"exist", 0x2203},
    {"fnof", 0x192}, {"forall", 0x2200}, {"frac12", 0xBD}, {"frac14", 0xBC}, {"frac34", 0xBE},
    {"frasl", 0x2044}, {"gamma", 0x3B3}, {"ge", 0x2265}, {"gt", 0x3E}, {"hArr", 0x21D4},
    {"harr", 0x2194}, {"hearts", 0x2665}, {"hellip", 0x2026}, {"iacute", 0xED}, {"icirc", 0xEE},
    {"iexcl", 0xA1}, {"igrave", 0xEC}, {"image", 0x2111}, {"infin", 0x221E}, {"int", 0x222B},
    {"iota", 0x3B9}, {"iquest", 0xBF}, {"isin", 0x2208}, {"iuml", 0xEF}, {"kappa", 0x3BA},
    {"lArr", 0x21D0}, {"lambda", 0x3BB}, {"lang", 0x2329}, {"laquo", 0xAB}, {"larr", 0x2190},
    {"lceil", 0x2308}, {"ldquo", 0x201C}, {"le", 0x2264}, {"lfloor", 0x230A}, {"lowast", 0x2217},
    {"loz", 0x25CA}, {"lrm", 0x200E}, {"lsaquo", 0x2039}, {"lsquo", 0x2018}, {"lt", 0x3C},
    {"macr", 0xAF}, {"mdash", 0x2014}, {"micro", 0xB5}, {"middot", 0xB7}, {"minus", 0x2212},
    {"mu", 0x3BC}, {"nabla", 0x2207}, {"nbsp", 0xA0}, {"ndash", 0x2013}, {"ne", 0x2260},
    {"ni", 0x220B}, {"not", 0xAC}, {"notin", 0x2209}, {"nsub", 0x2284}, {"ntilde", 0xF1},
    {"nu", 0x3BD}, {"oacute", 0xF3}, {"ocirc", 0xF4}, {"oelig", 0x153}, {"ograve", 0xF2},
    {"oline", 0x203E}, {"omega", 0x3C9}, {"omicron", 0x3BF}, {"oplus", 0x2295}, {"or", 0x2228},
    {"ordf", 0xAA}, {"ordm", 0xBA}, {"oslash", 0xF8}, {"otilde", 0xF5}, {"otimes", 0x2297},
    {"ouml", 0xF6}, {"para", 0xB6}, {"part", 0x2202}, {"permil", 0x2030}, {"perp", 0x22A5},
    {"phi", 0x3C6}, {"pi", 0x3C0}, {"piv", 0x3D6}, {"plusmn", 0xB1}, {"pound", 0xA3},
    {"prime", 0x2032}, {"prod", 0x220F}, {"prop", 0x221D}, {"psi", 0x3C8}, {"quot", 0x22},
    {"rArr", 0x21D2}, {"radic", 0x221A}, {"rang", 0x232A}, {"raquo", 0xBB}, {"rarr", 0x2192},
    {"rceil", 0x2309}, {"rdquo", 0x201D}, {"real", 0x211C}, {"reg", 0xAE}, {"rfloor", 0x230B},
    {"rho", 0x3C1}, {"rlm", 0x200F}, {"rsaquo", 0x203A}, {"rsquo", 0x2019}, {"sbquo", 0x201A},
    {"scaron", 0x161}, {"sdot", 0x22C5}, {"sect", 0xA7}, {"shy", 0xAD}, {"sigma", 0x3C3},
    {"sigmaf", 0x3C2}, {"sim", 0x223C}, {"spades", 0x2660}, {"sub", 0x2282}, {"sube", 0x2286},
    {"sum", 0x2211}, {"sup", 0x2283}, {"sup1", 0xB9}, {"sup2", 0xB2}, {"sup3", 0xB3},
    {"supe", 0x2287}, {"szlig", 0xDF}, {"tau", 0x3C4}, {"there4", 0x2234}, {"theta", 0x3B8},
    {"thetasym", 0x3D1}, {"thinsp", 0x2009}, {"thorn", 0xFE}, {"tilde", 0x2DC}, {"times", 0xD7},
    {"trade", 0x2122}, {"uArr", 0x21D1}, {"uacute", 0xFA}, {"uarr", 0x2191}, {"ucirc", 0xFB},
    {"ugrave", 0xF9}, {"uml", 0xA8}, {"upsih", 0x3D2}, {"upsilon", 0x3C5}, {"uuml", 0xFC},
    {"weierp", 0x2118}, {"xi", 0x3BE}, {"yacute", 0xFD}, {"yen", 0xA5}, {"yuml", 0xFF},
    {"zeta", 0x3B6}, {"zwj", 0x200D}, {"zwnj", 0x200C},
};

// What numeric references 0x80..0x9F mean on the web (windows-1252).
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x81, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x8D, 0x017D, 0x8F, 0x90, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D, 0x017E, 0x0178,
};

// Looks a reference name up without its '&' and ';'. Case matters: "Prime" and "prime" are
// different characters.
std::optional<char32_t> namedEntity(QStringView name)
{
    // The limit keeps the name within the 17-byte buffer with its closing zero.
    if (name.isEmpty() || name.size() > 16)
        return std::nullopt;
    char buffer[17] = {};
    // Keeps only the low byte of each character, so callers must pass ASCII; decodeEntities()
    // passes only ASCII letters and digits.
    for (qsizetype i = 0; i < name.size(); ++i)
        buffer[i] = char(name[i].unicode());
    const std::string_view key(buffer, size_t(name.size()));
    const auto it = std::lower_bound(std::begin(kEntities), std::end(kEntities), key,
                                     [](const Entity& e, std::string_view k) { return std::string_view(e.name) < k; });
    // The search stops at the first name not below the key, which need not be equal: "nb" stops at
    // "nbsp" and is no match.
    if (it == std::end(kEntities) || std::string_view(it->name) != key)
        return std::nullopt;
    return it->code;
}

void appendCodePoint(QString& out, char32_t value)
{
    // Zero, values above the Unicode range and surrogates are no characters and become U+FFFD.
    // Values 0x80 to 0x9F go through the table: 146 is 0x92, index 18, which gives U+2019, a right
    // quote.
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        value = 0xFFFD;
    else if (value >= 0x80 && value <= 0x9F)
        value = kWindows1252High[value - 0x80];
    // Gives one or two UTF-16 units, so characters above 0xFFFF are added as a surrogate pair.
    out += QChar::fromUcs4(value);
}

bool isAsciiAlnum(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

// The whitespace that separates parts of a tag. It is narrower than QChar::isSpace(), used in
// clean(), which also accepts the no-break space.
bool isHtmlSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == ' ' || u == '\t' || u == '\n' || u == '\r' || u == '\f';
}

// A parsed start tag. Repeated attributes are kept in order, and attribute() returns the first.
struct Tag {
    QString name; // lower case
    std::vector<std::pair<QString, QString>> attributes; // names lower case, values raw
    qsizetype end = 0; // index after '>'

    // A missing attribute and one without a value both give an empty string; hasAttribute() tells
    // them apart.
    QString attribute(QLatin1StringView attributeName) const
    {
        for (const auto& [n, v] : attributes)
            if (n == attributeName)
                return v;
        return {};
    }
    bool hasAttribute(QLatin1StringView attributeName) const
    {
        return std::any_of(attributes.begin(), attributes.end(), [&](const auto& a) { return a.first == attributeName; });
    }
};

// The start tag whose '<' is at `lt`; none when the text ends inside it.
std::optional<Tag> parseStartTag(QStringView text, qsizetype lt)
{
    // Reads the name, then one attribute per turn of the loop, until '>' ends the tag. Each path
    // that runs out of text returns nothing, so a tag cut off by a partial download is not used.
    const qsizetype n = text.size();
    qsizetype i = lt + 1;
    Tag tag;
    while (i < n && !isHtmlSpace(text[i]) && text[i] != u'/' && text[i] != u'>')
        ++i;
    tag.name = text.sliced(lt + 1, i - lt - 1).toString().toLower();
    while (i < n) {
        // Slashes between attributes are skipped like whitespace, so a tag closed with "/>" ends
        // like any other.
        while (i < n && (isHtmlSpace(text[i]) || text[i] == u'/'))
            ++i;
        if (i >= n)
            return std::nullopt;
        if (text[i] == u'>') {
            tag.end = i + 1;
            return tag;
        }
        const qsizetype nameStart = i;
        ++i; // a lone '=' starts a name
        while (i < n && !isHtmlSpace(text[i]) && text[i] != u'/' && text[i] != u'>' && text[i] != u'=')
            ++i;
        QString name = text.sliced(nameStart, i - nameStart).toString().toLower();
        // Whitespace may stand on both sides of '='. Without a '=' the attribute is stored with an
        // empty value.
        while (i < n && isHtmlSpace(text[i]))
            ++i;
        QString value;
        if (i < n && text[i] == u'=') {
            ++i;
            while (i < n && isHtmlSpace(text[i]))
                ++i;
            if (i >= n)
                return std::nullopt;
            if (text[i] == u'"' || text[i] == u'\'') {
                // Inside quotes '>' and whitespace belong to the value, so only the same quote
                // character ends it.
                const qsizetype close = text.indexOf(text[i], i + 1);
                if (close < 0)
                    return std::nullopt;
                value = text.sliced(i + 1, close - i - 1).toString();
                i = close + 1;
            } else {
                const qsizetype start = i;
                // An unquoted value does not stop at a slash, so addresses stay whole; in
                // "content=a/>" the value is "a/".
                while (i < n && !isHtmlSpace(text[i]) && text[i] != u'>')
                    ++i;
                value = text.sliced(start, i - start).toString();
            }
        }
        tag.attributes.emplace_back(std::move(name), std::move(value));
    }
    return std::nullopt;
}

// Elements whose content scan() skips as a whole, so that a title inside a script or an svg
// drawing is not taken for the page's title.
bool isRawTextElement(const QString& name)
{
    static const char* const names[] = {"script", "style", "textarea", "noscript", "template", "svg", "math",
                                        "iframe", "xmp", "noembed", "noframes"};
    return std::any_of(std::begin(names), std::end(names), [&](const char* n) { return name == QLatin1StringView(n); });
}

// What one scan found. titleSeen is set even when the first title is empty after cleaning, so a
// later title element does not replace it.
struct Scan {
    std::optional<QString> ogTitle;
    std::optional<QString> title;
    bool titleSeen = false;
    QByteArray charset;
};

// One pass over the markup. With `charsetOnly` it stops at the first <meta> charset.
Scan scan(QStringView text, bool complete, bool charsetOnly, int maxLength)
{
    // Goes from one '<' to the next. Leaving the loop means the text ends or a construct in it is
    // cut off; what was found so far is still returned.
    Scan s;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype lt = text.indexOf(u'<', i);
        if (lt < 0 || lt + 1 >= n)
            break;
        const QChar next = text[lt + 1];
        // Must come before the check for '!' below, which would end the comment "<!-- a > b -->"
        // at its first '>'.
        if (text.sliced(lt).startsWith(u"<!--")) {
            const qsizetype close = text.indexOf(u"-->", lt + 4);
            if (close < 0)
                break;
            i = close + 3;
            continue;
        }
        // Declarations, processing instructions and end tags hold nothing of interest and are
        // skipped up to their '>'.
        if (next == u'!' || next == u'?' || next == u'/') {
            const qsizetype close = text.indexOf(u'>', lt + 2);
            if (close < 0)
                break;
            i = close + 1;
            continue;
        }
        // A tag name starts with a letter, so the '<' in "a < b" or "<3" is plain text. Only that
        // character is passed over.
        if (!isAsciiAlnum(next) || next.isDigit()) {
            i = lt + 1;
            continue;
        }
        const auto tag = parseStartTag(text, lt);
        if (!tag)
            break;
        i = tag->end;
        if (tag->name == u"meta") {
            // The first non-empty charset wins; an empty one leaves the search open for later meta
            // tags.
            if (s.charset.isEmpty()) {
                if (tag->hasAttribute(QLatin1StringView("charset")))
                    s.charset = tag->attribute(QLatin1StringView("charset")).trimmed().toLower().toLatin1();
                else if (tag->attribute(QLatin1StringView("http-equiv")).compare(u"content-type", Qt::CaseInsensitive) == 0)
                    s.charset = HtmlTitle::charset(tag->attribute(QLatin1StringView("content")).toLatin1());
                // In charset-only mode nothing else is wanted, so the rest of the page is not
                // read.
                if (charsetOnly && !s.charset.isEmpty())
                    return s;
            }
            if (!charsetOnly && !s.ogTitle) {
                const auto isOgTitle = [&](QLatin1StringView key) {
                    return tag->attribute(key).trimmed().compare(u"og:title", Qt::CaseInsensitive) == 0;
                };
                if (isOgTitle(QLatin1StringView("property")) || isOgTitle(QLatin1StringView("name"))) {
                    QString cleaned = HtmlTitle::clean(tag->attribute(QLatin1StringView("content")), maxLength);
                    // An og:title that is empty after cleaning is ignored and the search goes on.
                    // A usable one ends the scan, as nothing later could outrank it.
                    if (!cleaned.isEmpty()) {
                        s.ogTitle = std::move(cleaned);
                        return s;
                    }
                }
            }
        } else if (tag->name == u"title") {
            // Searched without the '>', so "</title >" also matches. Everything before it is text,
            // even if it looks like tags.
            const qsizetype close = text.indexOf(u"</title", i, Qt::CaseInsensitive);
            // Without an end tag, a complete page gives the rest of the text as the title. In a
            // partial one the title may still be cut off, so the scan stops without it.
            const qsizetype contentEnd = close >= 0 ? close : (complete ? n : -1);
            if (contentEnd < 0)
                break;
            if (!charsetOnly && !s.titleSeen) {
                s.titleSeen = true;
                QString cleaned = HtmlTitle::clean(text.sliced(i, contentEnd - i), maxLength);
                if (!cleaned.isEmpty())
                    s.title = std::move(cleaned);
            }
            // Continues at the end tag itself, which the branch for '/' then skips.
            i = contentEnd;
        } else if (isRawTextElement(tag->name)) {
            // The first matching end tag closes the element, so nesting is not tracked. If there
            // is none, the rest of the text belongs to the element and the scan ends.
            const QString closing = QStringLiteral("</") + tag->name;
            const qsizetype close = text.indexOf(closing, i, Qt::CaseInsensitive);
            if (close < 0)
                break;
            i = close + closing.size();
        }
    }
    return s;
}

// Maps a charset label to the name used for decoding. As browsers do, Latin-1 and ASCII labels
// become windows-1252 and the GB2312 ones gbk, since pages labelled so often use the larger set. A
// quoted "ISO-8859-1" loses its quotes and ends as windows-1252.
QByteArray normalisedLabel(QByteArray label)
{
    label = label.trimmed().toLower();
    // The size check keeps a lone quote character from counting as both the opening and the
    // closing one.
    if (label.size() >= 2 && (label.front() == '"' || label.front() == '\'') && label.back() == label.front())
        label = label.mid(1, label.size() - 2).trimmed();
    static const char* const latin1[] = {"iso-8859-1", "iso8859-1", "iso_8859-1", "latin1", "l1", "us-ascii",
                                         "ascii", "cp819", "ibm819", "iso-ir-100", "cp1252", "x-cp1252"};
    for (const char* l : latin1)
        if (label == l)
            return "windows-1252";
    static const char* const gbk[] = {"gb2312", "gb_2312-80", "csgb2312", "chinese", "iso-ir-58", "x-gbk"};
    for (const char* l : gbk)
        if (label == l)
            return "gbk";
    if (label == "utf8" || label == "unicode-1-1-utf-8")
        return "utf-8";
    // These decode ASCII markup into something else, so a page never gets them.
    if (label == "utf-7" || label == "utf7" || label == "replacement")
        return {};
    // Other labels pass unchanged; isKnownCharset() decides whether they can be used.
    return label;
}

// Tells whether convert() can decode a label. Empty means that no label was given, which sends
// decode() on to its next source.
bool isKnownCharset(const QByteArray& label)
{
    if (label.isEmpty())
        return false;
    if (label == "utf-8")
        return true;
    UErrorCode error = U_ZERO_ERROR;
    // Opening a converter is the test itself. UTF-8 was accepted above without one because
    // convert() leaves it to Qt.
    UConverter* converter = ucnv_open(label.constData(), &error);
    if (converter)
        ucnv_close(converter);
    return U_SUCCESS(error) && converter;
}

QString convert(const QByteArray& bytes, const QByteArray& label)
{
    if (label == "utf-8")
        return QString::fromUtf8(bytes);
    UErrorCode error = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(label.constData(), &error);
    if (U_FAILURE(error) || !converter)
        return QString::fromUtf8(bytes);
    // A first pass without a buffer only measures the length. It reports a buffer overflow as its
    // normal result, so the error is cleared before the second pass, which ICU functions would
    // otherwise refuse to run.
    const int32_t needed = ucnv_toUChars(converter, nullptr, 0, bytes.constData(), int32_t(bytes.size()), &error);
    QString out;
    if (needed > 0) {
        out.resize(needed);
        error = U_ZERO_ERROR;
        ucnv_reset(converter);
        // The buffer has exactly the measured size, with no room for a closing zero. ICU reports
        // that as a warning, which U_FAILURE does not count.
        const int32_t written = ucnv_toUChars(converter, reinterpret_cast<UChar*>(out.data()), needed, bytes.constData(),
                                              int32_t(bytes.size()), &error);
        out.resize(U_FAILURE(error) ? 0 : written);
    }
    ucnv_close(converter);
    return out;
}

} // namespace

QString HtmlTitle::decode(const QByteArray& body, const QByteArray& headerCharset)
{
    // A byte order mark outranks the header and the meta tag. It is cut off so that it does not
    // end up in the text.
    if (body.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(body.sliced(3));
    if (body.startsWith("\xFF\xFE"))
        return QStringDecoder(QStringConverter::Utf16LE)(body.sliced(2));
    if (body.startsWith("\xFE\xFF"))
        return QStringDecoder(QStringConverter::Utf16BE)(body.sliced(2));

    QByteArray label = normalisedLabel(headerCharset);
    if (!isKnownCharset(label)) {
        // Latin-1 turns each byte into one character, so ASCII markup is readable before the
        // charset is known. The length 0 has no effect, because a charset-only scan cleans no
        // titles.
        label = normalisedLabel(scan(QString::fromLatin1(body), false, true, 0).charset);
        // Markup that could be read as ASCII to find the meta is not UTF-16.
        if (label.startsWith("utf-16"))
            label = "utf-8";
        // The last resort, so convert() gets a label that has passed the check or is utf-8.
        if (!isKnownCharset(label))
            label = "utf-8";
    }
    return convert(body, label);
}

std::optional<QString> HtmlTitle::find(const QByteArray& body, const QByteArray& headerCharset, bool complete,
                                       int maxLength)
{
    const QString text = decode(body, headerCharset);
    Scan s = scan(text, complete, false, maxLength);
    // Empty when neither title was found or both were blank.
    return s.ogTitle ? std::move(s.ogTitle) : std::move(s.title);
}

// Replaces character references in one pass and does not read its own output again, so "&amp;lt;"
// becomes "&lt;" and not "<". Anything that is no valid reference stays as written.
QString HtmlTitle::decodeEntities(QStringView text)
{
    if (!text.contains(u'&'))
        return text.toString();
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        if (text[i] != u'&') {
            out += text[i++];
            continue;
        }
        if (i + 1 < n && text[i + 1] == u'#') {
            qsizetype j = i + 2;
            // An x after "&#" selects hexadecimal digits: "&#x41;" and "&#65;" both give "A".
            const bool hex = j < n && (text[j] == u'x' || text[j] == u'X');
            if (hex)
                ++j;
            const qsizetype digitsStart = j;
            char32_t value = 0;
            for (; j < n; ++j) {
                const char16_t u = text[j].unicode();
                int d = -1;
                if (u >= '0' && u <= '9')
                    d = u - '0';
                else if (hex && u >= 'a' && u <= 'f')
                    d = u - 'a' + 10;
                else if (hex && u >= 'A' && u <= 'F')
                    d = u - 'A' + 10;
                if (d < 0)
                    break;
                // Held at 0x110000, just above the last code point, so long digit runs cannot wrap
                // round to a valid character. appendCodePoint() turns that value into U+FFFD.
                value = std::min<char32_t>(value * (hex ? 16 : 10) + char32_t(d), 0x110000);
            }
            // Without digits, as in "&#;", the '&' is kept as text and reading goes on right after
            // it.
            if (j == digitsStart) {
                out += text[i++];
                continue;
            }
            // The semicolon is optional after a number but required after a name further down.
            if (j < n && text[j] == u';')
                ++j;
            appendCodePoint(out, value);
            i = j;
            continue;
        }
        qsizetype j = i + 1;
        // Stops after 16 characters, the longest name that namedEntity() accepts, so a long word
        // after '&' is not read to its end.
        while (j < n && j - i <= 16 && isAsciiAlnum(text[j]))
            ++j;
        if (j < n && text[j] == u';') {
            if (const auto code = namedEntity(text.sliced(i + 1, j - i - 1))) {
                appendCodePoint(out, *code);
                i = j + 1;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

// Makes a one-line title. References are decoded first, so "&nbsp;" and "&#10;" count as
// whitespace and are folded with the rest.
QString HtmlTitle::clean(QStringView text, int maxLength)
{
    const QString decoded = decodeEntities(text);
    QString out;
    out.reserve(std::min<qsizetype>(decoded.size(), qsizetype(maxLength) + 1));
    bool pendingSpace = false;
    for (const QChar c : decoded) {
        if (c.isSpace()) {
            // A run of whitespace is only remembered here and written as one space before the next
            // visible character. Leading and trailing whitespace therefore does not reach the
            // output.
            pendingSpace = !out.isEmpty();
            continue;
        }
        // Comes after the whitespace test because tabs and line breaks are control characters too
        // and would otherwise join two words.
        if (c.category() == QChar::Other_Control)
            continue;
        if (pendingSpace) {
            out += u' ';
            pendingSpace = false;
        }
        out += c;
        // Going over the limit is enough to know that the text must be cut, so the rest is not
        // read.
        if (out.size() > maxLength)
            break;
    }
    if (out.size() > maxLength) {
        // A negative limit counts as 0. With limit 3, "ab cd" stops at "ab c", is cut to "ab " and
        // ends as "ab".
        out.truncate(std::max(maxLength, 0));
        // The cut may fall inside a surrogate pair; the first half alone is no character and is
        // dropped.
        if (!out.isEmpty() && out.back().isHighSurrogate())
            out.chop(1);
        while (!out.isEmpty() && out.back() == u' ')
            out.chop(1);
    }
    return out;
}

// Returns the part before the first semicolon, so " Text/HTML; charset=x" gives "text/html".
QByteArray HtmlTitle::mimeType(const QByteArray& contentType)
{
    const qsizetype semicolon = contentType.indexOf(';');
    return (semicolon < 0 ? contentType : contentType.first(semicolon)).trimmed().toLower();
}

// Returns the first charset parameter in lower case, or nothing. Used for the content of a meta
// tag as well as for header values.
QByteArray HtmlTitle::charset(const QByteArray& contentType)
{
    const QList<QByteArray> parts = contentType.split(';');
    // Starts at 1 because the first part is the media type, so a bare "charset=x" gives nothing.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray part = parts[i].trimmed();
        const qsizetype equals = part.indexOf('=');
        if (equals < 0 || part.first(equals).trimmed().toLower() != "charset")
            continue;
        QByteArray value = part.sliced(equals + 1).trimmed();
        // The value may be quoted: both charset="UTF-8" and charset=UTF-8 give utf-8.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        return value.trimmed().toLower();
    }
    return {};
}

} // namespace tarnwick
