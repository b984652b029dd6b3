#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "ZentoKit/Cloud/ZentoFeedbackService.hpp"

class QMimeData;

namespace zentokit {

// The clipboard's image as a PNG screenshot for the feedback sheet's paste,
// read from the program's own clipboard (a Qt program owns one): a non-empty
// "image/png" entry exactly as it is; else "image/tiff" decoded and written
// as PNG; else any image the data carries (an image entry, or a local file of
// the "text/uri-list" that decodes), written as PNG. The file is named
// "clipboard-<whole seconds since 1970>.png" at the clock's time.
class ZentoClipboardScreenshotReader {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    ZentoClipboardScreenshotReader() = delete;

    static std::optional<ZentoFeedbackScreenshot> read(const QMimeData* data, const Clock& clock);
    // The application clipboard's current contents; call on the GUI thread.
    static std::optional<ZentoFeedbackScreenshot> readClipboard(const Clock& clock = &std::chrono::system_clock::now);
};

} // namespace zentokit
