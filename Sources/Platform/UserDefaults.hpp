#pragma once

#include "Platform/Bytes.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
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
// A file that exists but is not a JSON object (also one that is not a regular
// file, or is larger than `maxFileBytes`) reads as empty, and changing a value
// then throws instead of replacing data the store could not read.
class UserDefaults {
public:
    static constexpr std::uint64_t maxFileBytes = 8 * 1024 * 1024;

    explicit UserDefaults(std::filesystem::path file);

    // The running application's store, named by the main bundle's
    // "CFBundleIdentifier". The folder is read from the environment at this
    // call, so a caller that changes XDG_CONFIG_HOME sees the change at once.
    static UserDefaults standard();
    static std::filesystem::path filePathForApplication(std::string_view applicationID);

    const std::filesystem::path& filePath() const { return file_; }

    std::optional<nlohmann::json> value(const std::string& key) const;
    // The value when it is a string; absent when missing or of another type.
    std::optional<std::string> string(const std::string& key) const;

    // Byte data, stored as the object {"$data": "<base64>"}; absent when
    // missing or of any other shape.
    std::optional<Bytes> data(const std::string& key) const;
    static nlohmann::json encodeData(const Bytes& bytes);
    static std::optional<Bytes> decodeData(const nlohmann::json& value);

    // Throw UserDefaultsError when the file cannot be locked, read or written.
    void set(const std::string& key, nlohmann::json value);
    void setData(const std::string& key, const Bytes& bytes);
    void remove(const std::string& key);
    // One read-modify-write of a key under the file's lock: `change` gets the
    // stored value (absent when missing), may replace or clear it, and returns
    // whether the file is to be written. An exception from `change` leaves
    // the file as it was and reaches the caller.
    void update(const std::string& key, const std::function<bool(std::optional<nlohmann::json>&)>& change);

private:
    nlohmann::json readObject() const;
    template <typename Change> void modify(Change change);

    std::filesystem::path file_;
};

} // namespace platform
