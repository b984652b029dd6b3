#pragma once

#include <stdexcept>
#include <string>

namespace zentoquarn {

// Why a PHP site got no worker; the text is what the client's 502 shows.
class PHPWorkerError : public std::runtime_error {
public:
    enum class Kind { documentRootMissing, workerFailedToStart, phpBinaryNotFound, portAllocationFailed };

    static PHPWorkerError documentRootMissing(std::string path);
    static PHPWorkerError workerFailedToStart(std::string message);
    static PHPWorkerError phpBinaryNotFound();
    static PHPWorkerError portAllocationFailed();

    Kind kind() const { return kind_; }
    // The path of documentRootMissing, the message of workerFailedToStart, else empty.
    const std::string& payload() const { return payload_; }

private:
    PHPWorkerError(Kind kind, std::string payload, const std::string& description);

    Kind kind_;
    std::string payload_;
};

} // namespace zentoquarn
