#include "Platform/AutostartEntry.hpp"

#include "Platform/AtomicFile.hpp"
#include "Platform/Paths.hpp"
#include "Platform/ReadFile.hpp"
#include "Platform/Text.hpp"

#include <sstream>
#include <stdexcept>
#include <system_error>

namespace platform {

namespace {

constexpr std::string_view kGroup = "[Desktop Entry]";

bool hasControlCharacter(std::string_view text) {
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            return true;
        }
    }
    return false;
}

// A string value of a desktop entry: "\s", "\n", "\t", "\r" and "\\" escapes.
std::string unescapedString(std::string_view value) {
    std::string text;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            text += value[i];
            continue;
        }
        switch (value[++i]) {
        case 's': text += ' '; break;
        case 'n': text += '\n'; break;
        case 't': text += '\t'; break;
        case 'r': text += '\r'; break;
        case '\\': text += '\\'; break;
        default:
            text += '\\';
            text += value[i];
        }
    }
    return text;
}

// Blanks at both ends and the CR of a CR LF line end.
std::string trimmedLine(std::string_view text) {
    return std::string(trimmedLeading(trimmedTrailing(text, " \t\r"), kBlanks));
}

} // namespace

std::filesystem::path AutostartEntry::filePath(std::string_view applicationID) {
    bool valid = !applicationID.empty() && applicationID.front() != '.';
    for (char c : applicationID) {
        bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '_' || c == '-';
        valid = valid && allowed;
    }
    if (!valid) {
        throw std::invalid_argument("Not an application id: " + std::string(applicationID));
    }
    return Paths::config() / "autostart" / (std::string(applicationID) + ".desktop");
}

std::string AutostartEntry::execValue(const std::filesystem::path& executable) {
    const std::string path = executable.string();
    if (hasControlCharacter(path)) {
        throw std::invalid_argument("The program path holds control characters.");
    }
    std::string quoted = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (c == '%') {
            quoted += "%%";
        } else {
            quoted += c;
        }
    }
    quoted += '"';
    // The quoting rule applies to the value after its string escapes are read.
    std::string value;
    for (char c : quoted) {
        value += c;
        if (c == '\\') {
            value += '\\';
        }
    }
    return value;
}

std::optional<std::filesystem::path> AutostartEntry::programPathOfExecValue(std::string_view value) {
    const std::string command = unescapedString(value);
    std::string program;
    std::size_t i = 0;
    if (!command.empty() && command[0] == '"') {
        for (i = 1; i < command.size() && command[i] != '"'; ++i) {
            if (command[i] == '\\') {
                if (++i == command.size()) {
                    return std::nullopt;
                }
            }
            program += command[i];
        }
        if (i == command.size()) {
            return std::nullopt; // no closing quote
        }
        ++i;
        if (i < command.size() && command[i] != ' ') {
            return std::nullopt;
        }
    } else {
        for (; i < command.size() && command[i] != ' '; ++i) {
            program += command[i];
        }
    }
    // Field codes: "%%" is a literal "%".
    std::string literal;
    for (std::size_t j = 0; j < program.size(); ++j) {
        literal += program[j];
        if (program[j] == '%' && j + 1 < program.size() && program[j + 1] == '%') {
            ++j;
        }
    }
    if (literal.empty()) {
        return std::nullopt;
    }
    return std::filesystem::path(literal);
}

void AutostartEntry::write(std::string_view applicationID, std::string_view name,
                           const std::filesystem::path& executable) {
    if (hasControlCharacter(name)) {
        throw std::invalid_argument("The entry's name holds control characters.");
    }
    std::string contents;
    // Appended piece by piece: GCC 12 takes a literal joined to a temporary
    // string for a copy out of bounds once the pieces are inlined.
    contents += kGroup;
    contents += "\nType=Application\nName=";
    contents += name;
    contents += "\nExec=";
    contents += execValue(executable);
    contents += "\n";
    contents += "X-GNOME-Autostart-enabled=true\n";
    writeFileAtomically(filePath(applicationID), contents);
}

void AutostartEntry::remove(std::string_view applicationID) {
    std::filesystem::remove(filePath(applicationID)); // throws when it exists and stays
}

bool AutostartEntry::isEnabled(std::string_view applicationID, const std::filesystem::path& executable) {
    std::string contents;
    try {
        contents = readWholeFile(filePath(applicationID));
    } catch (const std::exception&) {
        return false;
    }
    std::istringstream lines(contents);
    bool inGroup = false;
    std::optional<std::filesystem::path> program;
    bool hidden = false;
    bool switchedOff = false;
    for (std::string line; std::getline(lines, line);) {
        std::string text = trimmedLine(line);
        if (text.empty() || text[0] == '#') {
            continue;
        }
        if (text[0] == '[') {
            inGroup = text == kGroup;
            continue;
        }
        auto equals = text.find('=');
        if (!inGroup || equals == std::string::npos) {
            continue;
        }
        std::string key = trimmedLine(std::string_view(text).substr(0, equals));
        std::string value = trimmedLine(std::string_view(text).substr(equals + 1));
        if (key == "Exec") {
            program = programPathOfExecValue(value);
        } else if (key == "Hidden") {
            hidden = value == "true";
        } else if (key == "X-GNOME-Autostart-enabled") {
            switchedOff = value == "false";
        }
    }
    return !hidden && !switchedOff && program && *program == executable;
}

} // namespace platform
