/*
 * Builds and edits text kept as one string plus runs whose lengths add up to the string's length.
 * Text enters through append; the setters change the attributes of each run and then merge
 * neighbours that became equal. The display queries read the attributes at index 0 and let them
 * stand for the whole text.
 */
#include "app/RichText.h"

namespace tarnwick {

RichText::RichText(const QString& text, const TextAttributes& attributes)
{
    append(text, attributes);
}

void RichText::append(const QString& text, const TextAttributes& attributes)
{
    // An empty piece would add a zero-length run, and two texts with the same content could then
    // compare unequal.
    if (text.isEmpty())
        return;
    m_text += text;
    if (!m_runs.empty() && m_runs.back().attributes == attributes)
        m_runs.back().length += text.size();
    else
        m_runs.push_back({text.size(), attributes});
}

QString RichText::plainText() const
{
    QString out = m_text;
    // Each replacement swaps one code unit for one, so positions in the result still match the
    // runs.
    out.replace(QChar::LineSeparator, u'\n');
    out.replace(QChar::ParagraphSeparator, u'\n');
    return out;
}

TextAttributes RichText::attributesAt(qsizetype index) const
{
    if (index < 0)
        return {};
    for (const TextRun& run : m_runs) {
        if (index < run.length)
            return run.attributes;
        // The index becomes relative to the next run: with runs of 3 and 5, index 4 misses the
        // first and becomes 1 in the second.
        index -= run.length;
    }
    return {};
}

template <typename Change>
void RichText::changeAll(Change change)
{
    for (TextRun& run : m_runs)
        change(run.attributes);
    // Two runs that differed just in the changed attribute are now equal and must become one.
    mergeRuns();
}

void RichText::mergeRuns()
{
    std::vector<TextRun> merged;
    for (TextRun& run : m_runs) {
        if (!merged.empty() && merged.back().attributes == run.attributes)
            merged.back().length += run.length;
        else
            merged.push_back(std::move(run));
    }
    m_runs = std::move(merged);
}

void RichText::setForegroundColor(const std::optional<Color>& color)
{
    changeAll([&](TextAttributes& a) { a.foregroundColor = color; });
}

void RichText::setBackgroundColor(const std::optional<Color>& color)
{
    changeAll([&](TextAttributes& a) { a.backgroundColor = color; });
}

void RichText::removeParagraphStyle()
{
    changeAll([](TextAttributes& a) { a.paragraphStyle.reset(); });
}

RichText RichText::adaptedForDisplay(bool darkAppearance, bool removeParagraphStyle) const
{
    if (isEmpty())
        return *this;

    RichText copy = *this;
    const TextAttributes first = attributesAt(0);
    std::optional<Color> foreground = first.foregroundColor;
    std::optional<Color> background = first.backgroundColor;

    // Text in the colour of its background would be invisible. This comes before the appearance
    // check, so it applies in light mode too.
    if (foreground && background && *foreground == *background) {
        background = invertedColor(*foreground);
        copy.setBackgroundColor(background);
    }
    if (removeParagraphStyle && first.paragraphStyle)
        copy.removeParagraphStyle();
    if (!darkAppearance)
        return copy;

    if (background) {
        const bool strokeIsLight = first.strokeColor && isLight(*first.strokeColor, 0.5);
        if (!foreground && isLight(*background, 0.5) && !strokeIsLight)
            copy.setForegroundColor(Color::black());
        return copy;
    }
    if (!foreground) {
        copy.setForegroundColor(Color::white());
        return copy;
    }
    if (isLight(*foreground, 0.5))
        return copy;
    // A system colour adapts to the appearance by itself.
    if (foreground->kind() == Color::Kind::Catalog)
        return *this;
    // Dark text with no background of its own keeps its colour and gets a white background.
    copy.setBackgroundColor(Color::white());
    return copy;
}

std::optional<Color> RichText::firstBackgroundColor() const
{
    if (isEmpty())
        return std::nullopt;
    return attributesAt(0).backgroundColor;
}

bool RichText::hasLightForegroundColor() const
{
    if (isEmpty())
        return true;
    const std::optional<Color> foreground = attributesAt(0).foregroundColor;
    return !foreground || isLight(*foreground, 0.5);
}

} // namespace tarnwick
