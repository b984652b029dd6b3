/*
 * Keeps an application's settings as one JSON object in one file, read again from disk on every
 * access. The writing methods all end in modify, which takes a lock file, reads the object,
 * changes it and writes the whole file back, so writers in different threads or processes do not
 * lose each other's changes. Readers take no lock and see an unreadable file as an empty object,
 * while writers refuse to replace such a file and throw.
 */
#include "Platform/UserDefaults.hpp"

#include "Platform/AtomicFile.hpp"
#include "Platform/Base64.hpp"
#include "Platform/Bundle.hpp"
#include "Platform/Paths.hpp"
#include "Platform/ReadFile.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <type_traits>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::string_view kVendorFolder = "Kelvane";
constexpr std::string_view kFallbackApplicationID = "com.kelvane.unknown";
// The one key of the object that carries byte data.
constexpr const char* kDataKey = "$data";

// A missing file may be created by a write, but an unreadable one must not be overwritten, so the
// two are kept apart.
enum class ReadOutcome { missing, object, unreadable };

struct FileContent {
    ReadOutcome outcome = ReadOutcome::missing;
    nlohmann::json object = nlohmann::json::object();
};

FileContent readFileContent(const std::filesystem::path& file) {
    const StoredFileContent stored = readStoredFile(file, UserDefaults::maxFileBytes);
    if (!stored.isRead()) {
        bool missing = stored.status == StoredFileContent::Status::missing;
        return {missing ? ReadOutcome::missing : ReadOutcome::unreadable, nlohmann::json::object()};
    }
    // With exceptions turned off, a syntax error gives a discarded value. Valid JSON that is not
    // an object, such as "[1]", counts as unreadable too.
    auto parsed = nlohmann::json::parse(stored.bytes, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        return {ReadOutcome::unreadable, nlohmann::json::object()};
    }
    return {ReadOutcome::object, std::move(parsed)};
}

// Holds an exclusive flock on `<file>.lock` for its lifetime. flock locks belong
// to the open file description, so two threads of one process exclude each
// other as well as two processes do.
class FileLock {
public:
    explicit FileLock(const std::filesystem::path& file) {
        auto lockPath = file;
        lockPath += ".lock";
        std::error_code ec;
        // The error is not looked at here: if the folder is still absent, the open below fails and
        // reports it.
        std::filesystem::create_directories(file.parent_path(), ec);
        fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0644);
        if (fd_ < 0) {
            throw UserDefaultsError("cannot open " + lockPath.string() + ": " + std::strerror(errno));
        }
        // A signal can interrupt the wait for the lock, in which case it is simply tried again.
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                // Saved first because close may change errno.
                int error = errno;
                ::close(fd_);
                throw UserDefaultsError("cannot lock " + lockPath.string() + ": " + std::strerror(error));
            }
        }
    }
    // Closing the descriptor releases the lock; the ".lock" file itself stays on disk.
    ~FileLock() { ::close(fd_); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_ = -1;
};

} // namespace

UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file)) {}

std::filesystem::path UserDefaults::filePathForApplication(std::string_view applicationID) {
    return Paths::config() / kVendorFolder / (std::string(applicationID) + ".json");
}

UserDefaults UserDefaults::standard() {
    auto identifier = Bundle::main().infoValue("CFBundleIdentifier");
    // The type is tested before get, which throws when the value is not a string.
    bool usable = identifier && identifier->is_string() && !identifier->get<std::string>().empty();
    return UserDefaults(
        filePathForApplication(usable ? identifier->get<std::string>() : std::string(kFallbackApplicationID)));
}

nlohmann::json UserDefaults::readObject() const { return readFileContent(file_).object; }

std::optional<nlohmann::json> UserDefaults::value(const std::string& key) const {
    auto object = readObject();
    auto it = object.find(key);
    if (it == object.end()) {
        return std::nullopt;
    }
    return *it;
}

std::optional<std::string> UserDefaults::string(const std::string& key) const {
    auto found = value(key);
    if (!found || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

// The lock is held from before the read until after the write. `change` therefore must not write
// through the same file: the nested call would open its own descriptor and wait for ever on the
// lock held here.
template <typename Change> void UserDefaults::modify(Change change) {
    FileLock lock(file_);
    auto content = readFileContent(file_);
    if (content.outcome == ReadOutcome::unreadable) {
        throw UserDefaultsError("refusing to replace unreadable settings file " + file_.string());
    }
    // A change that returns bool can call off the write with false, leaving the file untouched;
    // one that returns nothing is always written.
    if constexpr (std::is_same_v<decltype(change(content.object)), bool>) {
        if (!change(content.object)) {
            return;
        }
    } else {
        change(content.object);
    }
    try {
        writeFileAtomically(file_, content.object.dump(2) + "\n");
    } catch (const std::filesystem::filesystem_error& error) {
        throw UserDefaultsError(error.what());
    }
}

void UserDefaults::set(const std::string& key, nlohmann::json value) {
    modify([&](nlohmann::json& object) { object[key] = std::move(value); });
}

std::optional<Bytes> UserDefaults::data(const std::string& key) const {
    auto found = value(key);
    return found ? decodeData(*found) : std::nullopt;
}

nlohmann::json UserDefaults::encodeData(const Bytes& bytes) {
    return nlohmann::json{{kDataKey, encodeBase64(bytes)}};
}

// Accepts only an object with the data key as its sole member and a string under it, so an
// ordinary object that merely contains that key is not taken for bytes.
std::optional<Bytes> UserDefaults::decodeData(const nlohmann::json& value) {
    if (!value.is_object() || value.size() != 1) {
        return std::nullopt;
    }
    auto it = value.find(kDataKey);
    if (it == value.end() || !it->is_string()) {
        return std::nullopt;
    }
    return decodeBase64(it->get_ref<const std::string&>());
}

void UserDefaults::setData(const std::string& key, const Bytes& bytes) { set(key, encodeData(bytes)); }

void UserDefaults::update(const std::string& key,
                          const std::function<bool(std::optional<nlohmann::json>&)>& change) {
    // `change` works on a copy: an empty optional means the key is absent on the way in and asks
    // for its removal on the way out. A stored JSON null is a present value, not an absent one.
    modify([&](nlohmann::json& object) {
        std::optional<nlohmann::json> stored;
        if (auto it = object.find(key); it != object.end()) {
            stored = *it;
        }
        if (!change(stored)) {
            return false;
        }
        if (stored) {
            object[key] = std::move(*stored);
        } else {
            object.erase(key);
        }
        return true;
    });
}

void UserDefaults::remove(const std::string& key) {
    // Erasing an absent key is no error, but the file is still written, and created if it was
    // missing.
    modify([&](nlohmann::json& object) { object.erase(key); });
}

} // namespace platform
