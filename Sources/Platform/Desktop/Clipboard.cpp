#include "Platform/Desktop/Clipboard.hpp"

#include "Platform/ReadFile.hpp"
#include "Platform/Subprocess.hpp"
#include "Platform/Text.hpp"
#include "Platform/URLText.hpp"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace platform {

namespace {

bool environmentHas(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// The non-empty lines of a listing whose lines end in LF or CR LF.
std::vector<std::string> nonEmptyLines(std::string_view text) {
    std::vector<std::string> lines;
    for (std::string_view line : split(text, "\n")) {
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (!line.empty()) {
            lines.emplace_back(line);
        }
    }
    return lines;
}

// The local path of a "file://" URI ("file:///p" or "file://localhost/p"), decoded.
std::optional<std::filesystem::path> localPathOf(const std::string& uri) {
    constexpr std::string_view prefix = "file://";
    if (!uri.starts_with(prefix)) {
        return std::nullopt;
    }
    std::string rest = uri.substr(prefix.size());
    if (rest.starts_with("localhost/")) {
        rest.erase(0, std::string_view("localhost").size());
    }
    if (!rest.starts_with("/")) {
        return std::nullopt; // another host's file
    }
    return std::filesystem::path(percentDecoded(rest));
}

} // namespace

Clipboard::Clipboard(ClipboardTools tools) : tools_(std::move(tools)) {}

Clipboard::Backend Clipboard::backend() const {
    if (environmentHas("WAYLAND_DISPLAY") && tools_.wlPaste) {
        return Backend::wayland;
    }
    if (environmentHas("DISPLAY") && tools_.xclip) {
        return Backend::x11;
    }
    return Backend::none;
}

std::optional<Bytes> Clipboard::runTool(const std::vector<std::string>& arguments) const {
    SubprocessOptions options;
    options.executable = backend() == Backend::wayland ? *tools_.wlPaste : *tools_.xclip;
    options.arguments = arguments;
    std::shared_ptr<Subprocess> process;
    try {
        process = Subprocess::launch(options);
    } catch (const std::exception&) {
        return std::nullopt;
    }

    // The watchdog stops a tool that hangs (an owner that never answers).
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool timedOut = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!finished.wait_for(lock, toolTimeLimit, [&] { return done; })) {
            timedOut = true;
            process->sendSignal(SIGKILL);
        }
    });

    Bytes output;
    bool tooLarge = false;
    const int status = process->waitReadingOutput([&](OutputStream stream, std::string_view chunk) {
        if (stream != OutputStream::standardOutput || tooLarge) {
            return;
        }
        if (output.size() + chunk.size() > maxPayloadBytes) {
            tooLarge = true;
            output.clear();
            output.shrink_to_fit();
            process->sendSignal(SIGKILL);
            return;
        }
        output.insert(output.end(), chunk.begin(), chunk.end());
    });
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    finished.notify_one();
    watchdog.join();

    if (status != 0 || timedOut || tooLarge) {
        return std::nullopt;
    }
    return output;
}

std::vector<std::string> Clipboard::availableTypes() const {
    std::optional<Bytes> listing;
    switch (backend()) {
    case Backend::none:
        return {};
    case Backend::wayland:
        listing = runTool({"--list-types"});
        break;
    case Backend::x11:
        listing = runTool({"-selection", "clipboard", "-o", "-t", "TARGETS"});
        break;
    }
    return listing ? nonEmptyLines(stringFromBytes(*listing)) : std::vector<std::string>{};
}

std::optional<Bytes> Clipboard::read(const std::string& type) const {
    switch (backend()) {
    case Backend::none:
        return std::nullopt;
    case Backend::wayland:
        return runTool({"--no-newline", "--type", type});
    case Backend::x11:
        return runTool({"-selection", "clipboard", "-o", "-t", type});
    }
    return std::nullopt;
}

std::optional<Bytes> Clipboard::convertToPNG(const Bytes& image) {
    if (image.empty()) {
        return std::nullopt;
    }
    PIX* pix = pixReadMem(image.data(), image.size());
    if (!pix) {
        return std::nullopt;
    }
    l_uint8* data = nullptr;
    size_t size = 0;
    const bool written = pixWriteMem(&data, &size, pix, IFF_PNG) == 0 && data;
    pixDestroy(&pix);
    if (!written) {
        return std::nullopt;
    }
    Bytes png(data, data + size);
    lept_free(data);
    return png;
}

std::optional<Bytes> Clipboard::readImageAsPNG() const {
    if (backend() == Backend::none) {
        return std::nullopt;
    }
    const auto types = availableTypes();
    auto offers = [&](std::string_view type) { return std::find(types.begin(), types.end(), type) != types.end(); };

    if (offers("image/png")) {
        if (auto png = read("image/png"); png && !png->empty()) {
            return png;
        }
    }
    if (offers("image/tiff")) {
        if (auto tiff = read("image/tiff")) {
            if (auto png = convertToPNG(*tiff)) {
                return png;
            }
        }
    }
    for (const auto& type : types) {
        if (!type.starts_with("image/") || type == "image/png" || type == "image/tiff") {
            continue;
        }
        if (auto image = read(type)) {
            if (auto png = convertToPNG(*image)) {
                return png;
            }
        }
    }
    if (offers("text/uri-list")) {
        if (auto list = read("text/uri-list")) {
            for (const auto& line : nonEmptyLines(stringFromBytes(*list))) {
                if (line.starts_with("#") || !line.starts_with("file://")) {
                    continue;
                }
                // Only the first file entry is looked at.
                const auto path = localPathOf(line);
                if (!path) {
                    return std::nullopt;
                }
                std::error_code ec;
                const auto size = std::filesystem::file_size(*path, ec);
                if (ec || size > maxPayloadBytes || !std::filesystem::is_regular_file(*path, ec)) {
                    return std::nullopt;
                }
                try {
                    return convertToPNG(bytesFromString(readWholeFile(*path)));
                } catch (const std::exception&) {
                    return std::nullopt;
                }
            }
        }
    }
    return std::nullopt;
}

} // namespace platform
