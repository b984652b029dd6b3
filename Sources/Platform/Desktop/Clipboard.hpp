#pragma once

#include "Platform/Bytes.hpp"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The programs that read the desktop's clipboard; the caller finds them.
struct ClipboardTools {
    std::optional<std::filesystem::path> xclip;   // X11
    std::optional<std::filesystem::path> wlPaste; // Wayland (wl-clipboard)
};

// Reads the desktop's clipboard through `wl-paste` on Wayland (WAYLAND_DISPLAY
// set) or `xclip` on X11 (DISPLAY set). Each run of a tool is stopped after
// two seconds and its output is bounded to 64 MiB; a run that passes either
// limit reads as nothing. Without a display or a tool every read is empty.
class Clipboard {
public:
    static constexpr std::chrono::milliseconds toolTimeLimit{2000};
    static constexpr std::size_t maxPayloadBytes = 64 * 1024 * 1024;

    explicit Clipboard(ClipboardTools tools);

    // The MIME types (X11: target names) the clipboard's owner offers.
    std::vector<std::string> availableTypes() const;
    // The clipboard's content in that type; nothing when it is not offered,
    // too large, or the tool fails.
    std::optional<Bytes> read(const std::string& type) const;

    // The clipboard's image as PNG, tried in this order: a non-empty
    // "image/png" as it is; "image/tiff" converted; any other "image/*" type
    // that decodes, converted; the first "file://" entry of "text/uri-list"
    // naming an image file, converted. Nothing when none of them gives one.
    std::optional<Bytes> readImageAsPNG() const;

    // An image of any format leptonica reads (PNG, TIFF, JPEG, GIF, BMP,
    // WebP, PNM...) encoded as PNG; nothing when it does not decode.
    static std::optional<Bytes> convertToPNG(const Bytes& image);

private:
    enum class Backend { none, x11, wayland };
    Backend backend() const;
    std::optional<Bytes> runTool(const std::vector<std::string>& arguments) const;

    ClipboardTools tools_;
};

} // namespace platform
