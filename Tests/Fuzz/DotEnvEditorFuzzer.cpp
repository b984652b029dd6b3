// A project's `.env`, as the developer (or a framework's installer) wrote it,
// edited in place by the importer and the mail set-up.
#include "Fuzz/FuzzCheck.hpp"
#include "ZentoQuarnCore/Services/DotEnvSurgicalEditor.hpp"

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
    } catch (const zentoquarn::DotEnvEditorError&) {
        // Text that is not UTF-8 is refused, and then nothing is lost.
        zentofuzz::check(read(project.envFile()) == original, "a refused edit leaves the file as it was");
    }
    return 0;
}
