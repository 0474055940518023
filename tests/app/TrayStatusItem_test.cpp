// The tray icon's artwork as drawn: dimmed, spun.
#include "app/TrayStatusItem.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>

namespace tarnwick::test {
namespace {

// The artwork's parts overlap; dimmed, the whole icon fades alike, with no
// brighter spots where parts lie on each other.
TEST(TrayStatusItemTest, DimmingFadesEveryPixelAlike)
{
    const QImage lit = TrayStatusItem::render(44, 0, 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
    int opaque = 0;
    for (int y = 0; y < lit.height(); ++y)
        for (int x = 0; x < lit.width(); ++x)
            opaque += qAlpha(lit.pixel(x, y)) == 255 ? 1 : 0;
    ASSERT_GT(opaque, 50) << "the artwork did not draw";
    for (const double alpha : {0.3, 0.6}) {
        SCOPED_TRACE(alpha);
        const QImage dimmed = TrayStatusItem::render(44, 0, alpha).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(dimmed.size(), lit.size());
        int worst = 0;
        for (int y = 0; y < lit.height(); ++y) {
            for (int x = 0; x < lit.width(); ++x) {
                const int expected = int(std::lround(qAlpha(lit.pixel(x, y)) * alpha));
                worst = std::max(worst, std::abs(qAlpha(dimmed.pixel(x, y)) - expected));
            }
        }
        EXPECT_LE(worst, 2);
    }
}

int inkOf(const QImage& image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    int ink = 0;
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            ink += qAlpha(argb.pixel(x, y));
    return ink;
}

// A spin turns the artwork about its centre, so none of it leaves the
// square, and a whole turn ends where it began.
TEST(TrayStatusItemTest, TurnsAboutItsCentre)
{
    const QImage upright = TrayStatusItem::render(44, 0, 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage quarter = TrayStatusItem::render(44, -90, 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_NE(quarter, upright);
    EXPECT_NEAR(inkOf(quarter), inkOf(upright), inkOf(upright) / 50);
    EXPECT_EQ(TrayStatusItem::render(44, -360, 1.0).toImage().convertToFormat(QImage::Format_ARGB32), upright);
}

} // namespace
} // namespace tarnwick::test
