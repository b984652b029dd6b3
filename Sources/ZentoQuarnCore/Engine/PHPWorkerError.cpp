#include "ZentoQuarnCore/Engine/PHPWorkerError.hpp"

#include "ZentoKit/Localization/ZentoText.hpp"

namespace zentoquarn {

PHPWorkerError::PHPWorkerError(Kind kind, std::string payload, const std::string& description)
    : std::runtime_error(description), kind_(kind), payload_(std::move(payload)) {}

PHPWorkerError PHPWorkerError::documentRootMissing(std::string path) {
    std::string text = zentokit::zentoText("Document root does not exist: ", "Kök klasör bulunamadı: ") + path;
    return PHPWorkerError(Kind::documentRootMissing, std::move(path), text);
}

PHPWorkerError PHPWorkerError::workerFailedToStart(std::string message) {
    std::string text = "PHP worker failed to start: " + message;
    return PHPWorkerError(Kind::workerFailedToStart, std::move(message), text);
}

PHPWorkerError PHPWorkerError::phpBinaryNotFound() {
    return PHPWorkerError(
        Kind::phpBinaryNotFound, {},
        zentokit::zentoText("No PHP CLI binary found. Install PHP via Homebrew (`brew install php`) or select one in "
                            "Settings.",
                            "PHP CLI bulunamadı. Homebrew (`brew install php`) ile kurun veya Ayarlar'dan bir PHP "
                            "sürümü seçin."));
}

PHPWorkerError PHPWorkerError::portAllocationFailed() {
    return PHPWorkerError(Kind::portAllocationFailed, {}, "Failed to allocate ephemeral loopback port for PHP worker.");
}

} // namespace zentoquarn
