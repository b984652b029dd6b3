#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zentotest {

// A fresh folder under the system temp folder, removed with everything in it
// when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Sets (or, with no value, removes) environment variables for the lifetime of
// the object and restores the previous values afterwards.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const std::map<std::string, std::optional<std::string>>& values);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::map<std::string, std::optional<std::string>> previous_;
};

struct ProgramResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

struct ProgramOptions {
    // Added to (or replacing entries of) the test's own environment.
    std::map<std::string, std::string> environment;
    std::optional<std::filesystem::path> workingDirectory;
    std::string input;
};

// Runs a program to its end and collects both outputs.
ProgramResult runProgram(const std::string& program, const std::vector<std::string>& args,
                         const ProgramOptions& options = {});

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& contents);

// A run of the built `zentoquarn` with HOME and the XDG folders inside `home`.
ProgramResult runCLI(const std::filesystem::path& home, const std::vector<std::string>& args,
                     ProgramOptions options = {});

// This process's id, and the id of a child that has exited and been reaped:
// a process id that names no live process.
std::int32_t ownPID();
std::int32_t reapedChildPID();

// Asks `condition` every few milliseconds until it holds; false when it still
// does not after `limit`. For state that no callback announces (a server's
// own counts, a process that ends); what a callback records is waited for on
// its condition variable.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(30));

// 127.0.0.1:port, as the socket calls take it.
sockaddr_in loopbackAddress(std::uint16_t port);

// A connected client socket to 127.0.0.1:port; -1 when refused.
int connectTo(std::uint16_t port);

} // namespace zentotest
