/*
 * Builds colours of four kinds on one set of fields and works out brightness, contrast and
 * inversion from them. The free functions read components() and tell the kinds apart by the list's
 * length: four values for RGB and catalog colours, two for grays, none for patterns. Their QColor
 * overloads convert through fromQColor(), so a gray QColor follows the RGB rules.
 */
#include "app/Color.h"

namespace tarnwick {

Color Color::rgb(double red, double green, double blue, double alpha)
{
    Color c;
    c.m_kind = Kind::Rgb;
    c.m_c0 = red;
    c.m_c1 = green;
    c.m_c2 = blue;
    c.m_alpha = alpha;
    return c;
}

Color Color::fromQColor(const QColor& color)
{
    if (!color.isValid())
        return pattern();
    const QColor c = color.toRgb();
    return rgb(c.redF(), c.greenF(), c.blueF(), c.alphaF());
}

Color Color::gray(double white, double alpha)
{
    Color c;
    c.m_kind = Kind::Gray;
    c.m_c0 = white;
    c.m_alpha = alpha;
    return c;
}

Color Color::catalog(const QString& name, const QColor& resolved)
{
    // Black replaces an invalid colour because fromQColor() would return a pattern, leaving the
    // catalog colour with alpha 0.
    Color c = fromQColor(resolved.isValid() ? resolved : QColor(Qt::black));
    c.m_kind = Kind::Catalog;
    c.m_name = name;
    return c;
}

Color Color::pattern()
{
    Color c;
    c.m_kind = Kind::Pattern;
    c.m_alpha = 0;
    return c;
}

QList<double> Color::components() const
{
    switch (m_kind) {
    case Kind::Rgb:
    case Kind::Catalog:
        return {m_c0, m_c1, m_c2, m_alpha};
    case Kind::Gray:
        return {m_c0, m_alpha};
    case Kind::Pattern:
        return {};
    }
    return {};
}

double Color::alpha() const
{
    return m_alpha;
}

QColor Color::toQColor() const
{
    switch (m_kind) {
    case Kind::Rgb:
    case Kind::Catalog:
        return QColor::fromRgbF(float(m_c0), float(m_c1), float(m_c2), float(m_alpha));
    case Kind::Gray:
        return QColor::fromRgbF(float(m_c0), float(m_c0), float(m_c0), float(m_alpha));
    case Kind::Pattern:
        return QColor();
    }
    return QColor();
}

bool isLight(const Color& color, double threshold)
{
    const QList<double> c = color.components();
    // RGB 0.5, 0.5, 0.5 weighs exactly 0.5 and is light at threshold 0.5, while gray(0.5) is not.
    // contrastingGray() therefore gives dark gray for the first and light gray for the second.
    if (c.size() >= 3)
        return (299 * c[0] + 587 * c[1] + 114 * c[2]) / 1000 >= threshold;
    if (!c.isEmpty())
        return c[0] > threshold;
    return false;
}

bool isLight(const QColor& color, double threshold)
{
    return isLight(Color::fromQColor(color), threshold);
}

Color contrastingGray(const Color& color)
{
    return isLight(color, 0.5) ? Color::darkGray() : Color::lightGray();
}

QColor contrastingGray(const QColor& color)
{
    return contrastingGray(Color::fromQColor(color)).toQColor();
}

Color invertedColor(const Color& color)
{
    const QList<double> c = color.components();
    // A catalog colour comes back as plain RGB without its name, since the inverse is no longer
    // that system colour.
    if (c.size() >= 3)
        return Color::rgb(1 - c[0], 1 - c[1], 1 - c[2], color.alpha());
    if (!c.isEmpty())
        return Color::gray(1 - c[0], color.alpha());
    return color;
}

QColor invertedColor(const QColor& color)
{
    if (!color.isValid())
        return color;
    return invertedColor(Color::fromQColor(color)).toQColor();
}

} // namespace tarnwick
