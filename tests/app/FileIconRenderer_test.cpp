/*
 * Checks that iconPng answers known, unknown, missing and empty names alike with a PNG that
 * decodes and fits the requested 64-pixel square.
 */
#include "app/FileIconRenderer.h"

#include "app/ImageConversion.h"

#include <gtest/gtest.h>

using tarnwick::FileIconRenderer;
using tarnwick::ImageConversion;

TEST(FileIconRenderer, GivesAnIconForAnyName)
{
    for (const char* name : {"/home/a/report.txt", "/home/a/archive.tar.gz", "/home/a/no-extension",
             "/home/a/odd.zz9x", "", "/dev/zero"}) {
        SCOPED_TRACE(name);
        const std::optional<QByteArray> png = FileIconRenderer::iconPng(QString::fromUtf8(name), 64);
        ASSERT_TRUE(png.has_value());
        ASSERT_TRUE(png->startsWith("\x89PNG"));
        const std::optional<QImage> image = ImageConversion::decode(*png);
        ASSERT_TRUE(image.has_value());
        EXPECT_LE(image->width(), 64);
        EXPECT_LE(image->height(), 64);
        EXPECT_GT(image->width(), 0);
    }
    // A request for 5000 pixels must come back at most 512 wide: too large a size is capped, not
    // refused.
    EXPECT_LE(ImageConversion::decode(*FileIconRenderer::iconPng(QStringLiteral("a.txt"), 5000))->width(), 512);
}
