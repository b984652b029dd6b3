#include "Platform/URLOpener.hpp"

#include "Platform/CurlURL.hpp"
#include "Platform/Unicode.hpp"

#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace platform {

bool isOpenableURL(std::string_view url) {
    const CurlURL handle = makeCurlURL();
    if (!handle) {
        return false;
    }
    std::string text(url);
    if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return false;
    }
    const std::string scheme = asciiLowercased(curlURLPart(handle.get(), CURLUPART_SCHEME).value_or(""));
    return scheme == "http" || scheme == "https" || scheme == "file";
}

bool openURL(std::string_view url) {
    if (!isOpenableURL(url)) {
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    std::string opener(urlOpenerName);
    std::string argument(url);
    char* argv[] = {opener.data(), argument.data(), nullptr};
    pid_t child = 0;
    int launched = posix_spawnp(&child, opener.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (launched == 0) {
        // The caller does not wait for the browser; a long-running caller must
        // still not collect zombies, so the opener is reaped in the background.
        // A short-lived caller simply exits first and init adopts the opener.
        std::thread([child] { ::waitpid(child, nullptr, 0); }).detach();
    }
    return launched == 0;
}

} // namespace platform
