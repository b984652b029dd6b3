// A project's `.env`, as the developer (or a framework's installer) wrote it,
// edited in place by the importer and the mail set-up.
#include "Fuzz/FuzzCheck.hpp"
#include "Platform/Text.hpp"
#include "ZentoQuarnCore/Services/DotEnvSurgicalEditor.hpp"

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdlib.h>
#include <system_error>

using zentoquarn::DotEnvSurgicalEditor;

namespace {

// A project folder of its own for the whole run, in memory when the system
// has a memory file system, removed at the end.
class ProjectFolder {
public:
    ProjectFolder() {
        std::error_code error;
        const std::filesystem::path shm = "/dev/shm";
        const std::filesystem::path base =
            std::filesystem::is_directory(shm, error) ? shm : std::filesystem::temp_directory_path();
        std::string pattern = (base / "zentoquarn-fuzz-dotenv-XXXXXX").string();
        zentofuzz::check(::mkdtemp(pattern.data()) != nullptr, "a temporary project folder");
        root_ = pattern;
    }
    ~ProjectFolder() {
        std::error_code error;
        std::filesystem::remove_all(root_, error);
    }
    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path envFile() const { return root_ / ".env"; }

private:
    std::filesystem::path root_;
};

void write(const std::filesystem::path& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    zentofuzz::check(static_cast<bool>(out), "the fixture .env is written");
}

std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// What an edit keeps of the file around the keys it writes: the byte-order
// mark, the line-ending style, no blank line put in front of an empty file,
// and, where no quoted value can hide a line, no definition of APP_URL left
// with an old value that would override the new one.
void checkShapeIsKept(std::string_view original, std::string_view edited) {
    zentofuzz::check(original.starts_with(kByteOrderMark) == edited.starts_with(kByteOrderMark),
                     "a byte-order mark is kept, and none is added");
    if (original.find('\r') == std::string_view::npos) {
        zentofuzz::check(edited.find('\r') == std::string_view::npos, "a file of LF line ends gains no CR");
    }
    if (original.find("\r\n") != std::string_view::npos) {
        for (std::size_t at = edited.find('\n'); at != std::string_view::npos; at = edited.find('\n', at + 1)) {
            zentofuzz::check(at > 0 && edited[at - 1] == '\r', "a CR LF file has CR LF on every line");
        }
    }
    if (original.empty() || original == kByteOrderMark) {
        zentofuzz::check(!edited.substr(original.size()).starts_with('\n'), "an empty file gains no blank line");
    }
    if (original.find_first_of("\"'\r") != std::string_view::npos) {
        return;
    }
    std::string_view rest = edited;
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        std::string_view line = platform::trimmedOf(rest.substr(0, end), platform::kBlanks);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        const std::size_t equals = line.find('=');
        if (line.starts_with('#') || equals == std::string_view::npos) {
            continue;
        }
        std::string_view name = platform::trimmedOf(line.substr(0, equals), platform::kBlanks);
        if (name.starts_with("export ")) {
            name = platform::trimmedOf(name.substr(7), platform::kBlanks);
            line = platform::trimmedOf(line.substr(7), platform::kBlanks);
        }
        if (name == "APP_URL") {
            zentofuzz::check(line == "APP_URL=https://shop.test", "every definition of APP_URL has the new value");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static ProjectFolder project;
    const std::string_view original = zentofuzz::text(data, size);
    write(project.envFile(), original);

    try {
        const zentoquarn::DotEnvUpdateReport report = DotEnvSurgicalEditor::updateKeys(
            project.root(), {{"APP_URL", "https://shop.test"}, {"MAIL_PORT", "2525"}, {"DB_PASSWORD", "secret"}});
        // DB_PASSWORD is off the allow-list: never written.
        zentofuzz::check(report.totalChanged() == 2, "both allowed keys are written, the other one is not");
        const std::string edited = read(project.envFile());
        zentofuzz::check(edited.find("APP_URL=https://shop.test") != std::string::npos &&
                             edited.find("MAIL_PORT=2525") != std::string::npos,
                         "the new values are in the file");
        checkShapeIsKept(original, edited);
    } catch (const zentoquarn::DotEnvEditorError&) {
        // Text that is not UTF-8 is refused, and then nothing is lost.
        zentofuzz::check(read(project.envFile()) == original, "a refused edit leaves the file as it was");
    }
    return 0;
}
