#include "Platform/AtomicFile.hpp"

#include "Platform/SystemError.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace platform {

namespace {

void createFolders(const std::filesystem::path& folder, mode_t mode) {
    if (folder.empty()) {
        return;
    }
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) {
        if (!S_ISDIR(info.st_mode)) {
            throwFileError("not a folder", folder, ENOTDIR);
        }
        return;
    }
    createFolders(folder.parent_path(), mode);
    if (::mkdir(folder.c_str(), mode) != 0 && errno != EEXIST) {
        throwFileError("cannot create folder", folder, errno);
    }
}

void writeAll(int fd, std::string_view contents, const std::filesystem::path& path) {
    const char* data = contents.data();
    std::size_t left = contents.size();
    while (left > 0) {
        ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            throwFileError("cannot write", path, errno);
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

// Makes the rename itself durable; a failure here does not undo the write, so
// it is not reported.
void syncFolder(const std::filesystem::path& folder) {
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Our temporary files are named "." + target + ".zq-tmp-" + six characters
// that mkostemp picks: a form no user's file carries (".sites.json.backup",
// "..env.backup" and the like are not ours, whatever their age).
constexpr std::string_view kTemporaryMarker = ".zq-tmp-";
constexpr std::string_view kTemporaryRandomPart = "XXXXXX";

std::string temporaryPrefix(const std::filesystem::path& path) {
    // Appended, not "." + a temporary: GCC 12 warns falsely of an overlapping copy there.
    return std::string(".").append(path.filename().string()).append(kTemporaryMarker);
}

bool isTemporaryRandomCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A writer killed between creating its temporary file and renaming it leaves
// the file behind (a whole command or registry, each time). The next writer of
// the same file removes those it can prove are ours and abandoned: our exact
// name form, a regular file of this user, untouched for a minute (no writer
// takes that long between creating and renaming its file).
void removeStaleTemporaries(const std::filesystem::path& path) {
    constexpr auto staleAfter = std::chrono::minutes(1);
    const auto folder = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
    const auto cutoff = std::chrono::system_clock::now() - staleAfter;
    std::error_code error;
    for (std::filesystem::directory_iterator entries(folder, error), end; !error && entries != end;
         entries.increment(error)) {
        if (atomicWriteTargetName(entries->path().filename().string()) != path.filename().string()) {
            continue;
        }
        struct stat info {};
        if (::lstat(entries->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
            std::chrono::system_clock::from_time_t(info.st_mtime) >= cutoff) {
            continue;
        }
        ::unlink(entries->path().c_str());
    }
}

} // namespace

std::optional<std::string> atomicWriteTargetName(std::string_view name) {
    const std::size_t tail = kTemporaryMarker.size() + kTemporaryRandomPart.size();
    if (name.size() <= 1 + tail || !name.starts_with('.')) {
        return std::nullopt;
    }
    const std::string_view random = name.substr(name.size() - kTemporaryRandomPart.size());
    if (name.substr(name.size() - tail, kTemporaryMarker.size()) != kTemporaryMarker ||
        !std::all_of(random.begin(), random.end(), isTemporaryRandomCharacter)) {
        return std::nullopt;
    }
    return std::string(name.substr(1, name.size() - 1 - tail));
}

void writeFileAtomically(const std::filesystem::path& path, std::string_view contents, mode_t newFileMode,
                         mode_t folderMode) {
    const auto folder = path.parent_path();
    createFolders(folder, folderMode);

    mode_t mode = newFileMode;
    struct stat existing {};
    const bool replacing = ::stat(path.c_str(), &existing) == 0;
    if (replacing) {
        mode = existing.st_mode & 07777;
    }

    removeStaleTemporaries(path);
    std::string temporary = (folder / (temporaryPrefix(path) + std::string(kTemporaryRandomPart))).string();
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        throwFileError("cannot create temporary file", path, errno);
    }
    try {
        writeAll(fd, contents, temporary);
        // A file replaced on another user's behalf (under sudo) stays theirs.
        // Only the superuser may give a file away: for anyone else the
        // attempt fails with EPERM and the new file is theirs, as it must be.
        if (replacing && (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) &&
            ::fchown(fd, existing.st_uid, existing.st_gid) != 0 && errno != EPERM) {
            throwFileError("cannot set owner", temporary, errno);
        }
        if (::fchmod(fd, mode) != 0) {
            throwFileError("cannot set mode", temporary, errno);
        }
        if (::fsync(fd) != 0) {
            throwFileError("cannot flush", temporary, errno);
        }
        if (::close(fd) != 0) {
            fd = -1;
            throwFileError("cannot close", temporary, errno);
        }
        fd = -1;
        if (::rename(temporary.c_str(), path.c_str()) != 0) {
            throwFileError("cannot replace", path, errno);
        }
    } catch (...) {
        if (fd >= 0) {
            ::close(fd);
        }
        ::unlink(temporary.c_str());
        throw;
    }
    syncFolder(folder);
}

} // namespace platform
