#include "ZentoKit/UI/ZentoClipboardScreenshotReader.hpp"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QUrl>

namespace zentokit {

namespace {

std::optional<QByteArray> encodePNG(const QImage& image) {
    if (image.isNull()) {
        return std::nullopt;
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG") || png.isEmpty()) {
        return std::nullopt;
    }
    return png;
}

std::optional<QByteArray> pngFrom(const QMimeData& data) {
    const QByteArray png = data.data(QStringLiteral("image/png"));
    if (!png.isEmpty()) {
        return png;
    }
    const QByteArray tiff = data.data(QStringLiteral("image/tiff"));
    if (!tiff.isEmpty()) {
        if (auto converted = encodePNG(QImage::fromData(tiff))) {
            return converted;
        }
    }
    if (data.hasImage()) {
        if (auto converted = encodePNG(qvariant_cast<QImage>(data.imageData()))) {
            return converted;
        }
    }
    if (data.hasUrls()) {
        for (const QUrl& url : data.urls()) {
            if (!url.isLocalFile()) {
                continue;
            }
            // A file that is no image (or unreadable) decodes to nothing.
            QImage image(url.toLocalFile());
            if (auto converted = encodePNG(image)) {
                return converted;
            }
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<ZentoFeedbackScreenshot> ZentoClipboardScreenshotReader::read(const QMimeData* data, const Clock& clock) {
    if (data == nullptr) {
        return std::nullopt;
    }
    const auto png = pngFrom(*data);
    if (!png) {
        return std::nullopt;
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(clock().time_since_epoch()).count();
    return ZentoFeedbackScreenshot{platform::UUID(), "clipboard-" + std::to_string(seconds) + ".png", "image/png",
                                   platform::Bytes(png->begin(), png->end())};
}

std::optional<ZentoFeedbackScreenshot> ZentoClipboardScreenshotReader::readClipboard(const Clock& clock) {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) {
        return std::nullopt;
    }
    return read(clipboard->mimeData(), clock);
}

} // namespace zentokit
