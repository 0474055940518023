#pragma once

#include "app/Color.h"

#include <QString>

#include <optional>
#include <vector>

namespace tarnwick {

struct ParagraphStyle {
    enum class Alignment { Natural, Left, Right, Center, Justified };
    Alignment alignment = Alignment::Natural;
    double firstLineHeadIndent = 0;
    double headIndent = 0;
    double tailIndent = 0;
    double lineSpacing = 0;
    double paragraphSpacingBefore = 0;
    double paragraphSpacing = 0;
    friend bool operator==(const ParagraphStyle&, const ParagraphStyle&) = default;
};

// The attributes of one run; an absent value means the attribute is not set.
struct TextAttributes {
    std::optional<Color> foregroundColor;
    std::optional<Color> backgroundColor;
    std::optional<Color> strokeColor;
    std::optional<ParagraphStyle> paragraphStyle;
    QString fontName; // empty: the default font
    double fontSize = 0; // points; 0: the default size
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikethrough = false;
    QString link; // empty: not a link
    friend bool operator==(const TextAttributes&, const TextAttributes&) = default;
};

struct TextRun {
    qsizetype length = 0; // in UTF-16 code units of the text
    TextAttributes attributes;
    friend bool operator==(const TextRun&, const TextRun&) = default;
};

// Plain text with attribute runs that cover it end to end. Adjacent runs with
// equal attributes are merged, so two equal texts compare equal.
class RichText {
public:
    RichText() = default;
    explicit RichText(const QString& text, const TextAttributes& attributes = {});

    void append(const QString& text, const TextAttributes& attributes);

    const QString& text() const { return m_text; }
    // The text with line and paragraph separators as line feeds.
    QString plainText() const;
    bool isEmpty() const { return m_text.isEmpty(); }
    const std::vector<TextRun>& runs() const { return m_runs; }
    // The attributes at a position; those of nothing outside the text.
    TextAttributes attributesAt(qsizetype index) const;

    // Changes over the whole text.
    void setForegroundColor(const std::optional<Color>& color);
    void setBackgroundColor(const std::optional<Color>& color);
    void removeParagraphStyle();

    // A copy that stays readable in the panel. Attributes are read at the
    // first character and changes apply to the whole text.
    RichText adaptedForDisplay(bool darkAppearance, bool removeParagraphStyle) const;
    // The background colour at the first character.
    std::optional<Color> firstBackgroundColor() const;
    // True for an empty text and for a first character without a text colour.
    bool hasLightForegroundColor() const;

    friend bool operator==(const RichText&, const RichText&) = default;

private:
    template <typename Change>
    void changeAll(Change change);
    void mergeRuns();

    QString m_text;
    std::vector<TextRun> m_runs;
};

} // namespace tarnwick
