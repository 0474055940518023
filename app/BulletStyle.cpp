/*
 * Recognises, adds and removes list markers at the start of the lines of a text. The public
 * operations on text split it in the same way, trim each line, and then compare or prepend a
 * marker followed by a space. Trimming means that indentation does not survive in the returned
 * text. A number marker depends on the line's position, counted from one.
 */
#include "app/BulletStyle.h"

#include <QStringList>

#include <array>

namespace tarnwick {

namespace {

bool isNewline(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

bool isBlankOrNewline(QChar c)
{
    return isNewline(c) || c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

// Each newline character ends a line by itself, so "a\r\nb" gives "a", an empty line and "b". The
// rest after the last newline is always added, so empty text gives one empty line.
QStringList splitLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isNewline(text.at(i))) {
            lines.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    lines.append(text.mid(start));
    return lines;
}

// Unicode space separators go too, such as the no-break space.
QString trimmed(const QString& line)
{
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && isBlankOrNewline(line.at(begin)))
        ++begin;
    while (end > begin && isBlankOrNewline(line.at(end - 1)))
        --end;
    return line.mid(begin, end - begin);
}

QString numberMarker(int number)
{
    return QString::number(number) + QStringLiteral(". ");
}

// Longest markers first: a checkbox line also begins with the dash marker,
// and removing only the dash would leave the box behind.
constexpr std::array<BulletStyle, 4> kRemovalOrder = {BulletStyle::checkedBox, BulletStyle::uncheckedBox,
                                                      BulletStyle::dash, BulletStyle::star};

} // namespace

namespace ListBullets {

QString marker(BulletStyle style)
{
    switch (style) {
    case BulletStyle::dash:
        return QStringLiteral("-");
    case BulletStyle::star:
        return QStringLiteral("*");
    case BulletStyle::checkedBox:
        return QStringLiteral("- [x]");
    case BulletStyle::uncheckedBox:
        return QStringLiteral("- [ ]");
    }
    return {};
}

bool hasListBullets(const QString& text)
{
    int number = 0;
    for (const QString& raw : splitLines(text)) {
        const QString line = trimmed(raw);
        ++number;
        // The number must equal the line's position: "2. b" counts on the second line but not on
        // the first.
        if (line.startsWith(numberMarker(number)))
            return true;
        // The space after the marker is required, so "-5" and "*bold*" are not taken for bullets.
        for (BulletStyle style : kRemovalOrder)
            if (line.startsWith(marker(style) + QLatin1Char(' ')))
                return true;
    }
    return false;
}

QString addingBullets(const QString& text, BulletStyle style)
{
    const QString prefix = marker(style) + QLatin1Char(' ');
    QString result;
    for (const QString& raw : splitLines(text)) {
        const QString line = trimmed(raw);
        // Blank lines are dropped: " a\n\nb" with the dash style gives "- a\n- b\n".
        if (!line.isEmpty())
            result += prefix + line + QLatin1Char('\n');
    }
    return result;
}

QString addingNumberBullets(const QString& text)
{
    QString result;
    int number = 0;
    for (const QString& raw : splitLines(text)) {
        const QString line = trimmed(raw);
        ++number;
        if (!line.isEmpty())
            result += numberMarker(number) + line + QLatin1Char('\n');
    }
    return result;
}

QString removingBullets(const QString& text)
{
    QString result;
    int number = 0;
    for (const QString& raw : splitLines(text)) {
        QString line = trimmed(raw);
        ++number;
        if (!line.isEmpty()) {
            const QString numbered = numberMarker(number);
            // The number marker is tried first and the styles only when it is absent, so "1. - a"
            // on the first line keeps its dash.
            if (line.startsWith(numbered)) {
                line.remove(numbered);
            } else {
                for (BulletStyle style : kRemovalOrder) {
                    const QString bullet = marker(style) + QLatin1Char(' ');
                    if (line.startsWith(bullet)) {
                        line.remove(bullet);
                        // Stopping at the first match matters with the longest-first order: "- [x]
                        // a" becomes "a", and no shorter marker is tried on what is left.
                        break;
                    }
                }
            }
        }
        // Blank lines are kept here, unlike in the adding functions, and lines without a marker
        // come back trimmed.
        result += line + QLatin1Char('\n');
    }
    return result;
}

} // namespace ListBullets

} // namespace tarnwick
