#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace platform {

// Why a value could not be stored.
class UserDefaultsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A per-application store of small settings: one JSON object in
// `$XDG_CONFIG_HOME/Kelvane/<application id>.json` (`~/.config` without the
// variable), keys sorted, written pretty-printed.
//
// Several processes share one file (the command line and a host write the same
// language preference), so every change is a read-modify-write under an
// exclusive `flock` on a lock file beside it, and the new content replaces the
// file atomically. Reads take no lock: the atomic replace means a reader sees
// either the old or the new file.
//
// A file that exists but is not a JSON object reads as empty, and changing a
// value then throws instead of replacing data the store could not read.
class UserDefaults {
public:
    explicit UserDefaults(std::filesystem::path file);

    // The running application's store, named by the main bundle's
    // "CFBundleIdentifier". The folder is read from the environment at this
    // call, so a caller that changes XDG_CONFIG_HOME sees the change at once.
    static UserDefaults standard();
    static std::filesystem::path fileForApplication(std::string_view applicationID);

    const std::filesystem::path& file() const { return file_; }

    std::optional<nlohmann::json> value(const std::string& key) const;
    // The value when it is a string; absent when missing or of another type.
    std::optional<std::string> string(const std::string& key) const;

    // Throw UserDefaultsError when the file cannot be locked, read or written.
    void set(const std::string& key, nlohmann::json value);
    void remove(const std::string& key);

private:
    nlohmann::json readObject() const;
    template <typename Change> void modify(Change change);

    std::filesystem::path file_;
};

} // namespace platform
