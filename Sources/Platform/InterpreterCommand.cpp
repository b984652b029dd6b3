#include "Platform/InterpreterCommand.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <initializer_list>
#include <system_error>

namespace platform {

namespace {

using Words = std::initializer_list<std::string_view>;

// How one interpreter's command line names what it runs.
struct Syntax {
    std::string_view name;
    // Options after which the code is on the line or comes from input.
    Words inlineCode;
    // Letters that mean the same inside a cluster of short options ("-Bc").
    std::string_view inlineLetters;
    // Options whose value is the next word, or the rest of a short option's word.
    Words valued;
    // Options whose value is part of their word only ("-MFile::Temp").
    Words attached;
    // Options whose value names what runs: a module.
    Words byName;
    // Options whose value is the file that runs.
    Words byFile;
    // A bare word that is no source file names a class (java).
    bool classNames = false;
};

const std::array<Syntax, 7> kSyntaxes = {{
    {"python", {"-c"}, "c", {"-W", "-X", "--check-hash-based-pycs"}, {}, {"-m"}, {}, false},
    {"node",
     {"-e", "--eval", "-p", "--print", "-i", "--interactive"},
     "ep",
     {"-r", "--require", "--import", "--loader", "--experimental-loader", "-C", "--conditions"},
     {},
     {},
     {},
     false},
    {"nodejs",
     {"-e", "--eval", "-p", "--print", "-i", "--interactive"},
     "ep",
     {"-r", "--require", "--import", "--loader", "--experimental-loader", "-C", "--conditions"},
     {},
     {},
     {},
     false},
    {"java",
     {},
     "",
     {"-cp", "-classpath", "--class-path", "-p", "--module-path", "--upgrade-module-path", "--add-modules",
      "--add-reads", "--add-exports", "--add-opens", "--limit-modules", "--patch-module", "--source",
      "--enable-native-access"},
     {},
     {"-m", "--module"},
     {"-jar"},
     true},
    {"perl", {"-e", "-E"}, "eE", {}, {"-M", "-m", "-I", "-x", "-d", "-D", "-C", "-i"}, {}, {}, false},
    {"ruby", {"-e"}, "e", {"-I", "-r", "-C", "-E", "-F"}, {}, {}, {}, false},
    // php -- reads the script from its input; -S serves a folder, -a is interactive.
    {"php", {"-r", "-a", "-S", "--"}, "", {"-c", "-d", "-z", "-t"}, {}, {}, {"-f"}, false},
}};

bool contains(Words words, std::string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// "python3.11" is python: the name, then nothing but a version.
const Syntax *syntaxOf(std::string_view programName) {
    const Syntax *found = nullptr;
    for (const Syntax &syntax : kSyntaxes) {
        if (!programName.starts_with(syntax.name))
            continue;
        const std::string_view version = programName.substr(syntax.name.size());
        if (std::all_of(
                version.begin(), version.end(),
                [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0 || c == '.'; }) &&
            (found == nullptr || syntax.name.size() > found->name.size())) {
            found = &syntax;
        }
    }
    return found;
}

std::optional<std::string> filePath(const std::string &word,
                                    const std::optional<std::filesystem::path> &folder) {
    if (word.empty())
        return std::nullopt;
    std::filesystem::path path(word);
    if (path.is_relative()) {
        if (!folder || folder->is_relative())
            return std::nullopt;
        path = *folder / path;
    }
    // The same file however it is reached: through links, "..", or twice "/".
    std::error_code error;
    auto resolved = std::filesystem::weakly_canonical(path, error);
    return (error ? path.lexically_normal() : resolved).string();
}

} // namespace

bool isInterpreter(std::string_view programName) { return syntaxOf(programName) != nullptr; }

std::optional<std::string> interpretedTarget(std::string_view programName,
                                             const std::vector<std::string> &arguments,
                                             const std::optional<std::filesystem::path> &folder) {
    const Syntax *syntax = syntaxOf(programName);
    if (syntax == nullptr)
        return std::nullopt;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string &word = arguments[i];
        const std::string next = i + 1 < arguments.size() ? arguments[i + 1] : std::string();
        if (word == "-" || contains(syntax->inlineCode, word))
            return std::nullopt;
        if (word == "--")
            return filePath(next, folder);
        if (contains(syntax->byFile, word))
            return filePath(next, folder);
        if (contains(syntax->byName, word))
            return next.empty() ? std::nullopt : std::optional(next);
        if (contains(syntax->valued, word)) {
            ++i;
            continue;
        }
        if (!word.starts_with('-')) {
            if (syntax->classNames && !word.ends_with(".java"))
                return word;
            return filePath(word, folder);
        }
        if (word.starts_with("--") || word.size() <= 2)
            continue; // a flag, or "--name=value"
        // A short option with its value in the same word, or a cluster of flags.
        const std::string_view option = std::string_view(word).substr(0, 2);
        const std::string value = word.substr(2);
        if (contains(syntax->inlineCode, option))
            return std::nullopt;
        if (contains(syntax->byFile, option))
            return filePath(value, folder);
        if (contains(syntax->byName, option))
            return value;
        if (contains(syntax->valued, option) || contains(syntax->attached, option))
            continue;
        if (value.find_first_of(syntax->inlineLetters) != std::string::npos ||
            syntax->inlineLetters.find(word[1]) != std::string_view::npos) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

} // namespace platform
