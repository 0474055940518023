/*
 * Answers each request to read, decode, shrink or render content with no result, whatever the
 * input, so callers take the path they have for content that gives nothing. Only writing yields
 * data: the rich text's characters as UTF-8, without their formatting.
 */
#include "app/CaptureCodecs.h"

namespace tarnwick {

std::optional<RichText> CaptureCodecs::readRtf(const QByteArray&)
{
    return std::nullopt;
}

QByteArray CaptureCodecs::writeRtf(const RichText& text)
{
    return text.text().toUtf8();
}

std::optional<RichText> CaptureCodecs::readHtml(const QByteArray&)
{
    return std::nullopt;
}

std::optional<QImage> CaptureCodecs::decodeImage(const QByteArray&)
{
    return std::nullopt;
}

std::optional<QByteArray> CaptureCodecs::thumbnail(const QImage&, bool)
{
    return std::nullopt;
}

std::optional<QImage> CaptureCodecs::pdfFirstPage(const QByteArray&)
{
    return std::nullopt;
}

std::optional<QImage> CaptureCodecs::renderSvg(const QByteArray&)
{
    return std::nullopt;
}

std::optional<QByteArray> CaptureCodecs::removingFontFamilyAttributes(const QByteArray&)
{
    return std::nullopt;
}

std::optional<QByteArray> CaptureCodecs::readFile(const QString&, qint64)
{
    return std::nullopt;
}

} // namespace tarnwick
