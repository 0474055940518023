/*
 * Turns RTF bytes into a RichText in one forward pass. The parser keeps a stack of group states:
 * an opening brace copies the top state and a closing brace drops it, so formatting ends with its
 * group. Control words change the top state or the document's tables, while characters go through
 * put, which sends them by destination to the text, a font name or a field instruction. 8-bit
 * bytes wait in a buffer and are decoded with the code page in force, so they must be flushed
 * before a control word or brace changes the state. Runs are collected beside the text and become
 * a RichText at the end.
 */
#include "app/RtfReader.h"

#include "app/CodePage.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tarnwick {

namespace {

enum class Destination : uint8_t {
    Text,
    Skip,
    FontTable,
    ColorTable,
    FieldInstruction,
    UnicodePair, // \upr: an 8-bit text and its \ud twin; only the twin is read
    UnicodePairChild,
};

enum class Word : uint8_t {
    Character,
    Unicode,
    UnicodeSkip,
    Binary,
    Ansi,
    Mac,
    Pc,
    Pca,
    AnsiCodePage,
    DefaultFont,
    FontTable,
    ColorTable,
    SkipDestination,
    Field,
    FieldInstruction,
    FieldResult,
    UnicodePair,
    UnicodeText,
    Charset,
    FontCodePage,
    Red,
    Green,
    Blue,
    Plain,
    Font,
    FontSize,
    Bold,
    Italic,
    Underline,
    UnderlineNone,
    Strike,
    Hidden,
    Foreground,
    Background,
    ParagraphDefault,
    AlignLeft,
    AlignRight,
    AlignCenter,
    AlignJustified,
    AlignNatural,
    LeftIndent,
    RightIndent,
    FirstIndent,
    SpaceBefore,
    SpaceAfter,
};

struct WordInfo {
    Word word;
    // Read just for Word::Character: the code unit to insert.
    char16_t character = 0;
};

const std::unordered_map<std::string_view, WordInfo>& wordTable()
{
    // Built on the first call and kept from then on. The string_view keys point at string
    // literals, so they stay valid.
    static const std::unordered_map<std::string_view, WordInfo> table = [] {
        std::unordered_map<std::string_view, WordInfo> t = {
            {"par", {Word::Character, u'\n'}},
            {"sect", {Word::Character, u'\n'}},
            {"page", {Word::Character, u'\n'}},
            {"row", {Word::Character, u'\n'}},
            {"nestrow", {Word::Character, u'\n'}},
            {"line", {Word::Character, 0x2028}},
            {"tab", {Word::Character, u'\t'}},
            {"cell", {Word::Character, u'\t'}},
            {"nestcell", {Word::Character, u'\t'}},
            {"emdash", {Word::Character, 0x2014}},
            {"endash", {Word::Character, 0x2013}},
            {"emspace", {Word::Character, 0x2003}},
            {"enspace", {Word::Character, 0x2002}},
            {"qmspace", {Word::Character, 0x2005}},
            {"bullet", {Word::Character, 0x2022}},
            {"lquote", {Word::Character, 0x2018}},
            {"rquote", {Word::Character, 0x2019}},
            {"ldblquote", {Word::Character, 0x201C}},
            {"rdblquote", {Word::Character, 0x201D}},
            {"zwj", {Word::Character, 0x200D}},
            {"zwnj", {Word::Character, 0x200C}},
            {"ltrmark", {Word::Character, 0x200E}},
            {"rtlmark", {Word::Character, 0x200F}},
            {"u", {Word::Unicode}},
            {"uc", {Word::UnicodeSkip}},
            {"bin", {Word::Binary}},
            {"ansi", {Word::Ansi}},
            {"mac", {Word::Mac}},
            {"pc", {Word::Pc}},
            {"pca", {Word::Pca}},
            {"ansicpg", {Word::AnsiCodePage}},
            {"deff", {Word::DefaultFont}},
            {"fonttbl", {Word::FontTable}},
            {"colortbl", {Word::ColorTable}},
            {"field", {Word::Field}},
            {"fldinst", {Word::FieldInstruction}},
            {"fldrslt", {Word::FieldResult}},
            {"upr", {Word::UnicodePair}},
            {"ud", {Word::UnicodeText}},
            {"fcharset", {Word::Charset}},
            {"cpg", {Word::FontCodePage}},
            {"red", {Word::Red}},
            {"green", {Word::Green}},
            {"blue", {Word::Blue}},
            {"plain", {Word::Plain}},
            {"f", {Word::Font}},
            {"fs", {Word::FontSize}},
            {"b", {Word::Bold}},
            {"i", {Word::Italic}},
            {"ulnone", {Word::UnderlineNone}},
            {"strike", {Word::Strike}},
            {"striked", {Word::Strike}},
            {"v", {Word::Hidden}},
            {"cf", {Word::Foreground}},
            {"cb", {Word::Background}},
            {"highlight", {Word::Background}},
            {"chcbpat", {Word::Background}},
            {"pard", {Word::ParagraphDefault}},
            {"ql", {Word::AlignLeft}},
            {"qr", {Word::AlignRight}},
            {"qc", {Word::AlignCenter}},
            {"qj", {Word::AlignJustified}},
            {"qd", {Word::AlignJustified}},
            {"qnatural", {Word::AlignNatural}},
            {"li", {Word::LeftIndent}},
            {"lin", {Word::LeftIndent}},
            {"ri", {Word::RightIndent}},
            {"rin", {Word::RightIndent}},
            {"fi", {Word::FirstIndent}},
            {"sb", {Word::SpaceBefore}},
            {"sa", {Word::SpaceAfter}},
        };
        for (const char* underline : {"ul", "uld", "uldash", "uldashd", "uldashdd", "uldb", "ulhwave", "ulldash",
                 "ulth", "ulthd", "ulthdash", "ulthdashd", "ulthdashdd", "ulthldash", "ululdbwave", "ulw", "ulwave"})
            t.emplace(underline, WordInfo{Word::Underline});
        // Destinations whose content is not text of the document.
        for (const char* skipped : {"stylesheet", "info", "pict", "object", "objdata", "header", "headerl", "headerr",
                 "headerf", "footer", "footerl", "footerr", "footerf", "footnote", "annotation", "atnid", "atnauthor",
                 "xe", "tc", "txe", "rxe", "bkmkstart", "bkmkend", "shppict", "nonshppict", "listtable",
                 "listoverridetable", "revtbl", "rsidtbl", "generator", "themedata", "colorschememapping",
                 "latentstyles", "datastore", "xmlnstbl", "filetbl", "private", "pgdsctbl", "comment", "author",
                 "title", "subject", "operator", "keywords", "doccomm", "company", "creatim", "revtim", "printim",
                 "buptim", "nonesttables", "template", "userprops", "do", "pn", "ftnsep", "ftnsepc", "ftncn",
                 "aftnsep", "aftnsepc", "aftncn", "protusertbl", "docvar", "pgptbl", "sp", "sn", "sv", "shpinst",
                 "shptxt", "mmathPr", "passwordhash", "wgrffmtfilter", "fontemb", "fontfile", "falt", "panose"})
            t.emplace(skipped, WordInfo{Word::SkipDestination});
        return t;
    }();
    return table;
}

// Code pages decoded; any other falls back (UTF-8 when valid, else 1252)
// without asking ICU about names it cannot know.
bool isKnownCodePage(int number)
{
    static constexpr std::array known = {437, 708, 720, 737, 775, 850, 852, 855, 857, 858, 860, 861, 862, 863, 864,
        865, 866, 869, 874, 932, 936, 949, 950, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258, 1361, 10000,
        10007, 65001};
    return std::find(known.begin(), known.end(), number) != known.end();
}

// Paragraph formatting in RTF's own unit, a twentieth of a point. The set flag records that a
// paragraph word was seen since \pard; without one, text gets no paragraph style at all.
struct ParagraphState {
    bool set = false;
    ParagraphStyle::Alignment alignment = ParagraphStyle::Alignment::Natural;
    int left = 0, right = 0, first = 0, before = 0, after = 0; // twips
};

// What a brace saves and restores. The struct is copied whole for a nested group, so a member
// added here is inherited without more code.
struct GroupState {
    Destination destination = Destination::Text;
    Destination outerDestination = Destination::Text; // of an \upr group
    // A key of the font table, not a position in it; -1 means no font is chosen.
    int font = -1;
    int halfPoints = 0; // 0: not set
    // Position in the colour table; -1 or a position past its end gives no colour.
    int foreground = -1;
    int background = -1;
    int unicodeSkip = 1;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    bool hidden = false;
    ParagraphState paragraph;
    QString link;
};

struct Font {
    QString name;
    int codePage = 0; // 0: the document's
};

// An open \field group. The depth is the size of the group stack when \field was read, which lets
// closeGroup tell when the field ends.
struct Field {
    size_t depth;
    QString instruction;
};

constexpr int kMaxFontNameLength = 256;
constexpr int kMaxFieldInstructionLength = 4096;
constexpr int kMaxLinkLength = 2048;
constexpr int kMaxUnicodeSkip = 16;
// Parameters are cut to this before they become int, so the value and its negative both fit.
constexpr int kMaxParameter = 1'000'000'000;
constexpr int kMaxTwips = 1'000'000;
constexpr size_t kCodePageCacheSize = 8;

// HYPERLINK "target", with the \l switch naming an anchor in the document.
// Targets longer than kMaxLinkLength are dropped rather than cut.
QString hyperlinkTarget(const QString& instruction)
{
    // Collecting stops at this length, so an instruction that reaches it may have been cut in the
    // middle of its target.
    if (instruction.size() >= kMaxFieldInstructionLength)
        return {};
    struct Token {
        QString text;
        bool quoted;
    };
    std::vector<Token> tokens;
    const qsizetype n = instruction.size();
    qsizetype i = 0;
    while (i < n && tokens.size() < 8) {
        while (i < n && instruction[i].isSpace())
            ++i;
        if (i >= n)
            break;
        Token token{{}, instruction[i] == u'"'};
        if (token.quoted) {
            const qsizetype close = instruction.indexOf(u'"', i + 1);
            // Without a closing quote the token runs to the end. The index may then become n + 1,
            // which the i < n tests allow for.
            const qsizetype end = close < 0 ? n : close;
            token.text = instruction.mid(i + 1, end - i - 1);
            i = end + 1;
        } else {
            const qsizetype start = i;
            while (i < n && !instruction[i].isSpace() && instruction[i] != u'"')
                ++i;
            token.text = instruction.mid(start, i - start);
        }
        tokens.push_back(std::move(token));
    }
    if (tokens.empty() || tokens[0].quoted
        || tokens[0].text.compare(QLatin1String("HYPERLINK"), Qt::CaseInsensitive) != 0)
        return {};
    bool anchor = false;
    for (size_t t = 1; t < tokens.size(); ++t) {
        const Token& token = tokens[t];
        if (!token.quoted && token.text == QLatin1String("\\l")) {
            // HYPERLINK \l "part2" sets the flag at \l and then returns #part2.
            anchor = true;
        } else if (!token.quoted && token.text.startsWith(u'\\')) {
            // With HYPERLINK \o "tip" "page", this step and the loop's own pass over \o and tip,
            // and page is returned.
            ++t; // another switch and its argument
        } else if (!token.text.isEmpty()) {
            QString target = anchor ? QLatin1Char('#') + token.text : token.text;
            return target.size() <= kMaxLinkLength ? target : QString();
        }
    }
    return {};
}

// Reads one document, for a single call of run(). It keeps pointers into the caller's bytes, which
// must outlive it. Two rules hold between steps: m_bytes has content only while a group is open,
// and the run lengths add up to the size of m_text.
class Parser {
public:
    Parser(const char* begin, const char* end, const RtfReader::Limits& limits)
        : m_p(begin)
        , m_end(end)
        , m_limits(limits)
    {
    }

    RichText run()
    {
        // Ends at the end of the data, at the brace that closes the document or at the text limit.
        // Missing closing braces are no error: what was read so far is returned.
        while (m_p < m_end && !m_done) {
            const char c = *m_p++;
            switch (c) {
            case '{':
                openGroup();
                break;
            case '}':
                closeGroup();
                break;
            case '\\':
                controlSequence();
                break;
            case '\r':
            case '\n':
                // Raw line breaks merely wrap the RTF source. They do not flush, so a multi-byte
                // character split over two lines still decodes as one.
                break;
            default:
                textByte(static_cast<unsigned char>(c));
                break;
            }
        }
        flushBytes();
        return result();
    }

private:
    GroupState& state() { return m_groups.back(); }

    // Also true while no group is open, so a false result means that state() may be called.
    bool skipping() const
    {
        if (m_overflow > 0 || m_groups.empty())
            return true;
        const Destination d = m_groups.back().destination;
        return d == Destination::Skip || d == Destination::UnicodePairChild;
    }

    // Characters that follow \u as its 8-bit stand-in are dropped.
    bool consumeFallback()
    {
        if (m_fallbackCount <= 0)
            return false;
        --m_fallbackCount;
        return true;
    }

    void openGroup()
    {
        flushBytes();
        m_fallbackCount = 0;
        m_ignorable = false;
        if (m_overflow > 0 || int(m_groups.size()) >= m_limits.maxDepth) {
            // Past the limit, groups are merely counted, so that closeGroup can match the braces
            // and reading resumes in the right group. With maxDepth 2, {{{a}b}c} drops a and keeps
            // b and c.
            ++m_overflow;
            return;
        }
        if (m_groups.empty()) {
            m_groups.emplace_back();
            return;
        }
        GroupState child = m_groups.back();
        if (child.destination == Destination::UnicodePair)
            child.destination = Destination::UnicodePairChild;
        m_groups.push_back(std::move(child));
    }

    void closeGroup()
    {
        // The bytes belong to the closing group, so they are decoded while its font is still on
        // the stack.
        flushBytes();
        m_fallbackCount = 0;
        m_ignorable = false;
        if (m_overflow > 0) {
            --m_overflow;
            return;
        }
        if (m_groups.empty())
            return;
        const Destination d = state().destination;
        // A last entry without its semicolon is still stored. Nested groups inherit the
        // destination, so {\f0 Arial} inside the table is stored here when its own brace closes.
        if (d == Destination::FontTable)
            finishFontEntry();
        else if (d == Destination::ColorTable && m_colorHasComponents)
            finishColor();
        // Compared before the pop, because the depth was taken with the field's own group already
        // on the stack.
        if (!m_fields.empty() && m_fields.back().depth == m_groups.size())
            m_fields.pop_back();
        m_groups.pop_back();
        // The parent's formatting is back in force, so the next character must compare attributes
        // again.
        m_dirty = true;
        if (m_groups.empty())
            m_done = true; // the document's own group has ended
    }

    void controlSequence()
    {
        if (m_p >= m_end)
            return;
        const char c = *m_p;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            const char* start = m_p;
            while (m_p < m_end && ((*m_p >= 'a' && *m_p <= 'z') || (*m_p >= 'A' && *m_p <= 'Z')))
                ++m_p;
            // Names are cut to 32 characters. The keys of the table are all shorter, so a cut name
            // cannot match one by accident.
            const std::string_view name(start, size_t(std::min<ptrdiff_t>(m_p - start, 32)));
            bool hasParameter = false;
            bool negative = false;
            long long value = 0;
            // A hyphen is a sign only when a digit follows; in \b-x it is left to be read as text.
            if (m_p + 1 < m_end && *m_p == '-' && m_p[1] >= '0' && m_p[1] <= '9') {
                negative = true;
                ++m_p;
            }
            while (m_p < m_end && *m_p >= '0' && *m_p <= '9') {
                hasParameter = true;
                // Testing before the step keeps value at 9,999,999,999 or less, well inside long
                // long, however many digits follow.
                if (value < kMaxParameter)
                    value = value * 10 + (*m_p - '0');
                ++m_p;
            }
            value = std::min<long long>(value, kMaxParameter);
            // One space ends the control word and is not text; a second one is.
            if (m_p < m_end && *m_p == ' ')
                ++m_p;
            word(name, hasParameter, int(negative ? -value : value));
            return;
        }
        ++m_p;
        switch (c) {
        case '\'': {
            int digits = 0;
            int byte = 0;
            // Stops at the first character that is not a hex digit. With fewer than two digits
            // nothing is added, and the character that stopped the loop is read as usual.
            while (digits < 2 && m_p < m_end && std::isxdigit(static_cast<unsigned char>(*m_p))) {
                const char h = *m_p++;
                // Setting bit 0x20 makes a letter lower case, so \'e9 and \'E9 both give 14 * 16 +
                // 9 = 233.
                byte = byte * 16 + (h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
                ++digits;
            }
            if (digits == 2)
                hexByte(static_cast<unsigned char>(byte));
            break;
        }
        case '\\':
        case '{':
        case '}':
            symbol(char16_t(c));
            break;
        case '~':
            symbol(0x00A0);
            break;
        case '_':
            symbol(0x2011);
            break;
        case '\r':
        case '\n':
            // A backslash before a line break acts like \par. Of a CR LF pair the CR gets here and
            // run() ignores the LF, so one break results.
            symbol(u'\n');
            break;
        case '*':
            flushBytes();
            if (!skipping())
                m_ignorable = true;
            break;
        default: // \- (optional hyphen), \| and the like: nothing to show
            flushBytes();
            if (!skipping())
                consumeFallback();
            break;
        }
    }

    void symbol(char16_t character)
    {
        // Pending bytes stand before this character in the source, so they are decoded first to
        // keep the order.
        flushBytes();
        m_ignorable = false;
        if (skipping() || consumeFallback())
            return;
        put(character);
    }

    // Bytes are collected rather than decoded one by one, since a character can take two of them
    // in code pages such as 932, where \'82\'a0 is a single kana.
    void hexByte(unsigned char byte)
    {
        m_ignorable = false;
        if (skipping() || consumeFallback())
            return;
        m_bytes.append(char(byte));
    }

    void textByte(unsigned char byte)
    {
        m_ignorable = false;
        if (skipping() || consumeFallback())
            return;
        // Raw 8-bit bytes need the code page just as \'hh does; anything below 0x80 is taken as
        // ASCII.
        if (byte >= 0x80) {
            m_bytes.append(char(byte));
            return;
        }
        flushBytes();
        const Destination d = state().destination;
        // A semicolon ends an entry only when written plainly. One given as \'3b is decoded, goes
        // through put and becomes part of the name.
        if (byte == ';' && d == Destination::FontTable) {
            finishFontEntry();
            return;
        }
        if (byte == ';' && d == Destination::ColorTable) {
            finishColor();
            return;
        }
        if (byte < 0x20 && byte != '\t')
            return;
        put(byte);
    }

    void word(std::string_view name, bool hasParameter, int parameter)
    {
        flushBytes();
        if (m_overflow > 0 || m_groups.empty()) {
            // Binary data may hold braces and backslashes; reading them as RTF would upset the
            // brace count that m_overflow depends on.
            if (name == "bin")
                skipBinary(parameter);
            return;
        }
        const auto& table = wordTable();
        const auto found = table.find(name);
        const bool known = found != table.end();
        const WordInfo info = known ? found->second : WordInfo{Word::SkipDestination};

        if (known && info.word == Word::Binary) {
            skipBinary(parameter);
            consumeFallback();
            return;
        }
        GroupState& s = state();
        if (s.destination == Destination::UnicodePairChild && known && info.word == Word::UnicodeText) {
            s.destination = s.outerDestination;
            m_ignorable = false;
            return;
        }
        if (skipping())
            return;
        if (m_ignorable) {
            m_ignorable = false;
            if (!known || (info.word != Word::FieldInstruction && info.word != Word::UnicodeText)) {
                s.destination = Destination::Skip;
                return;
            }
        }
        if (consumeFallback() || !known)
            return;

        // \b and \b1 switch on, \b0 switches off.
        const bool on = !hasParameter || parameter != 0;
        switch (info.word) {
        case Word::Character:
            put(info.character);
            break;
        case Word::Unicode: {
            if (!hasParameter)
                break;
            int code = parameter;
            if (code < 0)
                code += 65536;
            if (code >= 0 && code <= 0xFFFF)
                put(char16_t(code));
            m_fallbackCount = s.unicodeSkip;
            break;
        }
        case Word::UnicodeSkip:
            s.unicodeSkip = hasParameter ? std::clamp(parameter, 0, kMaxUnicodeSkip) : 1;
            break;
        case Word::Binary:
            break;
        case Word::Ansi:
            m_codePage = CodePage::kWindows1252;
            break;
        case Word::Mac:
            m_codePage = 10000;
            break;
        case Word::Pc:
            m_codePage = 437;
            break;
        case Word::Pca:
            m_codePage = 850;
            break;
        case Word::AnsiCodePage:
            m_codePage = parameter > 0 ? parameter : CodePage::kWindows1252;
            break;
        case Word::DefaultFont:
            // Just the number is kept and it is looked up when text arrives, so the font table may
            // follow \deff.
            if (hasParameter && s.font < 0) {
                s.font = parameter;
                m_dirty = true;
            }
            m_defaultFont = hasParameter ? parameter : -1;
            break;
        case Word::FontTable:
            s.destination = Destination::FontTable;
            break;
        case Word::ColorTable:
            s.destination = Destination::ColorTable;
            break;
        case Word::SkipDestination:
            s.destination = Destination::Skip;
            break;
        case Word::Field:
            // A repeated \field in one group must not push twice, because closeGroup pops a single
            // entry per group.
            if (m_fields.empty() || m_fields.back().depth != m_groups.size())
                m_fields.push_back({m_groups.size(), {}});
            break;
        case Word::FieldInstruction:
            s.destination = m_fields.empty() ? Destination::Skip : Destination::FieldInstruction;
            break;
        case Word::FieldResult:
            if (!m_fields.empty()) {
                // The instruction group comes before the result group, so its text has been
                // collected by now.
                const QString target = hyperlinkTarget(m_fields.back().instruction);
                if (!target.isEmpty()) {
                    s.link = target;
                    m_dirty = true;
                }
            }
            // The result of a field nested in another field's instruction stays out of the
            // document's text this way.
            if (s.destination != Destination::FieldInstruction)
                s.destination = Destination::Text;
            break;
        case Word::UnicodePair:
            s.outerDestination = s.destination;
            s.destination = Destination::UnicodePair;
            break;
        case Word::UnicodeText:
            break;
        case Word::Charset:
            if (s.destination == Destination::FontTable && CodePage::forCharset(parameter) != 0)
                m_fontCodePage = CodePage::forCharset(parameter);
            break;
        case Word::FontCodePage:
            if (s.destination == Destination::FontTable && parameter > 0)
                m_fontCodePage = parameter;
            break;
        case Word::Red:
        case Word::Green:
        case Word::Blue:
            if (s.destination == Destination::ColorTable) {
                const int v = std::clamp(parameter, 0, 255);
                (info.word == Word::Red ? m_red : info.word == Word::Green ? m_green : m_blue) = v;
                m_colorHasComponents = true;
            }
            break;
        case Word::Plain:
            // Returns to the \deff font. Paragraph settings and the link are left as they are.
            s.font = m_defaultFont;
            s.halfPoints = 0;
            s.foreground = s.background = -1;
            s.bold = s.italic = s.underline = s.strike = s.hidden = false;
            m_dirty = true;
            break;
        case Word::Font:
            if (s.destination == Destination::FontTable) {
                beginFontEntry(parameter);
            } else {
                s.font = hasParameter ? parameter : -1;
                m_dirty = true;
            }
            break;
        case Word::FontSize:
            // The unit is half a point, so \fs24 is 12 points, and the cap of 3276 is 1638 points.
            s.halfPoints = parameter > 0 ? std::min(parameter, 3276) : 0;
            m_dirty = true;
            break;
        case Word::Bold:
            s.bold = on;
            m_dirty = true;
            break;
        case Word::Italic:
            s.italic = on;
            m_dirty = true;
            break;
        case Word::Underline:
            s.underline = on;
            m_dirty = true;
            break;
        case Word::UnderlineNone:
            s.underline = false;
            m_dirty = true;
            break;
        case Word::Strike:
            s.strike = on;
            m_dirty = true;
            break;
        case Word::Hidden:
            // Needs no m_dirty: put drops hidden characters, and the flag is not part of the run
            // attributes.
            s.hidden = on;
            break;
        case Word::Foreground:
            s.foreground = hasParameter ? parameter : -1;
            m_dirty = true;
            break;
        case Word::Background:
            s.background = hasParameter ? parameter : -1;
            m_dirty = true;
            break;
        case Word::ParagraphDefault:
            // Clears the set flag too, so following text has no paragraph style until another
            // paragraph word comes.
            s.paragraph = {};
            m_dirty = true;
            break;
        case Word::AlignLeft:
        case Word::AlignRight:
        case Word::AlignCenter:
        case Word::AlignJustified:
        case Word::AlignNatural:
            s.paragraph.set = true;
            s.paragraph.alignment = info.word == Word::AlignLeft ? ParagraphStyle::Alignment::Left
                : info.word == Word::AlignRight                  ? ParagraphStyle::Alignment::Right
                : info.word == Word::AlignCenter                 ? ParagraphStyle::Alignment::Center
                : info.word == Word::AlignJustified              ? ParagraphStyle::Alignment::Justified
                                                                 : ParagraphStyle::Alignment::Natural;
            m_dirty = true;
            break;
        case Word::LeftIndent:
        case Word::RightIndent:
        case Word::FirstIndent:
        case Word::SpaceBefore:
        case Word::SpaceAfter: {
            // The clamp keeps the sum of left and first indent in attributes() far from int
            // overflow.
            const int twips = std::clamp(parameter, -kMaxTwips, kMaxTwips);
            ParagraphState& p = s.paragraph;
            p.set = true;
            (info.word == Word::LeftIndent ? p.left
                : info.word == Word::RightIndent ? p.right
                : info.word == Word::FirstIndent ? p.first
                : info.word == Word::SpaceBefore ? p.before
                                                 : p.after)
                = twips;
            m_dirty = true;
            break;
        }
        }
    }

    void skipBinary(int count)
    {
        // A negative count moves nothing and one past the data stops at m_end, so m_p stays in
        // range.
        m_p += std::clamp<ptrdiff_t>(count, 0, m_end - m_p);
    }

    void beginFontEntry(int number)
    {
        // Stores an entry that is still open, for tables that lack the semicolon between entries.
        finishFontEntry();
        m_fontEntry = number;
        m_fontName.clear();
        m_fontCodePage = 0;
    }

    void finishFontEntry()
    {
        // Negative means no entry is open. The semicolon and the closing brace both lead here, and
        // the second call must not store an empty name over the first.
        if (m_fontEntry < 0)
            return;
        m_fonts.insert_or_assign(m_fontEntry, Font{m_fontName.trimmed(), m_fontCodePage});
        m_fontEntry = -1;
        m_fontName.clear();
        m_fontCodePage = 0;
        // Text refers to fonts by number, so a new entry can change the attributes in force.
        m_dirty = true;
    }

    void finishColor()
    {
        // An entry without components stands for the automatic colour. In
        // \colortbl;\red255\green0\blue0; position 0 is such an entry and position 1 is red.
        if (m_colorHasComponents)
            m_colors.push_back(Color::rgb(m_red / 255.0, m_green / 255.0, m_blue / 255.0));
        else
            m_colors.push_back(std::nullopt);
        m_red = m_green = m_blue = 0;
        m_colorHasComponents = false;
        m_dirty = true;
    }

    std::optional<Color> color(int index) const
    {
        if (index < 0 || size_t(index) >= m_colors.size())
            return std::nullopt;
        return m_colors[size_t(index)];
    }

    // The code page for pending bytes: the font's if it has one, else the document's. Inside the
    // font table the entry being read decides, as its name is written in its own charset.
    int textCodePage()
    {
        const GroupState& s = state();
        if (s.destination == Destination::FontTable) {
            if (m_fontCodePage != 0)
                return m_fontCodePage;
        } else if (s.font >= 0) {
            const auto it = m_fonts.find(s.font);
            if (it != m_fonts.end() && it->second.codePage != 0)
                return it->second.codePage;
        }
        return m_codePage;
    }

    QString decode(const QByteArray& bytes, int number)
    {
        if (number == CodePage::kWindows1252)
            return CodePage::decodeWindows1252(bytes);
        // Unknown numbers all become -1, so they share one cache entry.
        if (!isKnownCodePage(number))
            number = -1; // decoded by the fallback
        for (const CodePage& cached : m_codePages) {
            if (cached.number() == number)
                return cached.decode(bytes);
        }
        CodePage page(number);
        // Decoded before the page is moved into the cache. Once the cache is full, a new page is
        // used for this call and dropped.
        QString text = page.decode(bytes);
        if (m_codePages.size() < kCodePageCacheSize)
            m_codePages.push_back(std::move(page));
        return text;
    }

    void flushBytes()
    {
        if (m_bytes.isEmpty())
            return;
        const QString text = decode(m_bytes, textCodePage());
        m_bytes.clear();
        for (const QChar ch : text)
            put(ch.unicode());
    }

    void put(char16_t character)
    {
        GroupState& s = state();
        switch (s.destination) {
        case Destination::Text:
            if (!s.hidden)
                appendText(character);
            break;
        case Destination::FontTable:
            // The entry number is negative after the semicolon, so stray text between entries is
            // not added to a name.
            if (m_fontEntry >= 0 && character >= 0x20 && m_fontName.size() < kMaxFontNameLength)
                m_fontName += QChar(character);
            break;
        case Destination::FieldInstruction:
            if (!m_fields.empty() && m_fields.back().instruction.size() < kMaxFieldInstructionLength)
                m_fields.back().instruction += QChar(character);
            break;
        default:
            break;
        }
    }

    // Builds the attributes of the top group. Font and colour numbers are resolved here, when text
    // is added, and a number missing from its table leaves the font name empty or the colour
    // unset.
    TextAttributes attributes() const
    {
        const GroupState& s = m_groups.back();
        TextAttributes a;
        if (s.font >= 0) {
            const auto it = m_fonts.find(s.font);
            if (it != m_fonts.end())
                a.fontName = it->second.name;
        }
        a.fontSize = s.halfPoints / 2.0;
        a.bold = s.bold;
        a.italic = s.italic;
        a.underline = s.underline;
        a.strikethrough = s.strike;
        a.foregroundColor = color(s.foreground);
        a.backgroundColor = color(s.background);
        a.link = s.link;
        if (s.paragraph.set) {
            const ParagraphState& p = s.paragraph;
            ParagraphStyle style;
            style.alignment = p.alignment;
            style.headIndent = p.left / 20.0;
            // The first-line value is relative to the left indent: \li720\fi-360 gives a head
            // indent of 36 points and a first line at 18.
            style.firstLineHeadIndent = (p.left + p.first) / 20.0;
            style.tailIndent = -p.right / 20.0;
            style.paragraphSpacingBefore = p.before / 20.0;
            style.paragraphSpacing = p.after / 20.0;
            a.paragraphStyle = style;
        }
        return a;
    }

    void appendText(char16_t character)
    {
        // Decoded bytes arrive as a batch from flushBytes, so calls can still come after the limit
        // was reached.
        if (m_text.size() >= m_limits.maxTextLength) {
            m_done = true;
            return;
        }
        // Attributes are rebuilt only after something may have changed them, not for each
        // character. The flag starts out true, so the first character creates the first run and
        // back() below is valid.
        if (m_dirty) {
            TextAttributes a = attributes();
            // Groups that change nothing, as in a{b}c, add no run.
            if (m_runs.empty() || m_runs.back().attributes != a)
                m_runs.push_back({0, std::move(a)});
            m_dirty = false;
        }
        m_text += QChar(character);
        ++m_runs.back().length;
        if (m_text.size() >= m_limits.maxTextLength)
            m_done = true;
    }

    RichText result()
    {
        // A lone surrogate from \u would make the text invalid UTF-16.
        const qsizetype n = m_text.size();
        // Replaced in place, one unit for one, so the run lengths still fit the text.
        QChar* data = m_text.data();
        for (qsizetype i = 0; i < n; ++i) {
            if (data[i].isHighSurrogate() && i + 1 < n && data[i + 1].isLowSurrogate())
                ++i;
            else if (data[i].isSurrogate())
                data[i] = QChar::ReplacementCharacter;
        }
        RichText out;
        qsizetype position = 0;
        for (const TextRun& run : m_runs) {
            // append merges equal neighbours, which gives the result the form that RichText's
            // comparison needs.
            out.append(m_text.mid(position, run.length), run.attributes);
            position += run.length;
        }
        return out;
    }

    const char* m_p;
    const char* m_end;
    RtfReader::Limits m_limits;
    bool m_done = false;

    std::vector<GroupState> m_groups;
    int m_overflow = 0; // groups past the depth limit, skipped
    bool m_ignorable = false; // after \*
    int m_fallbackCount = 0; // characters still to drop after \u
    QByteArray m_bytes; // 8-bit text waiting for its code page

    int m_codePage = CodePage::kWindows1252;
    int m_defaultFont = -1;
    std::vector<CodePage> m_codePages;

    std::map<int, Font> m_fonts;
    // The font number being read; -1: no entry is open.
    int m_fontEntry = -1;
    QString m_fontName;
    int m_fontCodePage = 0;

    // An empty value is an entry without components.
    std::vector<std::optional<Color>> m_colors;
    int m_red = 0, m_green = 0, m_blue = 0;
    // Tells \red0\green0\blue0, which is black, from an empty entry.
    bool m_colorHasComponents = false;

    std::vector<Field> m_fields;

    QString m_text;
    std::vector<TextRun> m_runs;
    // True when the top group's attributes may differ from those of the last run.
    bool m_dirty = true;
};

} // namespace

std::optional<RichText> RtfReader::read(const QByteArray& rtf)
{
    return read(rtf, Limits{});
}

std::optional<RichText> RtfReader::read(const QByteArray& rtf, const Limits& limits)
{
    qsizetype start = 0;
    while (start < rtf.size() && std::isspace(static_cast<unsigned char>(rtf[start])))
        ++start;
    // This is the sole test that can reject the input. After it, damaged RTF still gives a
    // RichText, which may be empty or incomplete.
    if (!QByteArrayView(rtf).sliced(start).startsWith("{\\rtf"))
        return std::nullopt;
    Parser parser(rtf.constData() + start, rtf.constData() + rtf.size(), limits);
    return parser.run();
}

} // namespace tarnwick
