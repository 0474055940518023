#pragma once

#include <QColor>
#include <QList>
#include <QString>

namespace tarnwick {

// A colour as rich text carries it. Unlike QColor it keeps the kind of colour
// it was made as, since readability rules treat them differently: an RGB
// colour, a gray (white level and alpha), a catalog colour (a named system
// colour that adapts to the appearance, with what it shows as right now), or
// a colour without components (a pattern).
class Color {
public:
    enum class Kind { Rgb, Gray, Catalog, Pattern };

    Color() = default; // black RGB
    static Color rgb(double red, double green, double blue, double alpha = 1.0);
    static Color fromQColor(const QColor& color); // an invalid QColor gives a pattern
    static Color gray(double white, double alpha = 1.0);
    static Color catalog(const QString& name, const QColor& resolved);
    static Color pattern();

    static Color black() { return gray(0.0); }
    static Color white() { return gray(1.0); }
    static Color darkGray() { return gray(1.0 / 3.0); }
    static Color lightGray() { return gray(2.0 / 3.0); }

    Kind kind() const { return m_kind; }
    const QString& catalogName() const { return m_name; }
    // The components as drawn: red, green, blue, alpha; white, alpha; none for a pattern.
    QList<double> components() const;
    double alpha() const;
    QColor toQColor() const;

    friend bool operator==(const Color&, const Color&) = default;

private:
    Kind m_kind = Kind::Rgb;
    double m_c0 = 0, m_c1 = 0, m_c2 = 0, m_alpha = 1.0; // red, green, blue; or white in m_c0
    QString m_name;
};

// Perceived brightness against a threshold in [0, 1]. RGB colours: light when
// (299 R + 587 G + 114 B) / 1000 is at least the threshold; grays: light when
// the white level is above it; no components: never light.
bool isLight(const Color& color, double threshold);
bool isLight(const QColor& color, double threshold);

// Dark gray on a light colour, light gray otherwise (threshold 0.5).
Color contrastingGray(const Color& color);
QColor contrastingGray(const QColor& color);

// The complementary colour, same alpha: 1 - R, G, B for colours with RGB
// components, 1 - white for grays. A pattern has nothing to invert and is
// returned as it is.
Color invertedColor(const Color& color);
QColor invertedColor(const QColor& color);

} // namespace tarnwick
