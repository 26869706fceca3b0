#include "installer/launcher.h"

#include "platform/asciicase.h"
#include "platform/atomicfile.h"

#include <system_error>

namespace {

constexpr std::string_view extension = ".desktop";

// A value of a desktop entry: line breaks and the escape character itself are escaped.
std::string escapedvalue(std::string_view text) {
    std::string result;
    for (char c : text) {
        switch (c) {
        case '\\':
            result += "\\\\";
            break;
        case '\n':
            result += "\\n";
            break;
        case '\r':
            result += "\\r";
            break;
        case '\t':
            result += "\\t";
            break;
        default:
            result += c;
        }
    }
    return result;
}

// One argument of an Exec line. An argument with reserved characters is quoted, with the four
// characters that are special inside quotes escaped; "%" is doubled so that it is not taken for
// a field code. The result is a value, so escapedvalue() still applies to it.
std::string execargument(std::string_view argument) {
    std::string plain;
    bool quote = argument.empty();
    for (char c : argument) {
        if (std::string_view(" \t\n\"'\\><~|&;$*?#()`").find(c) != std::string_view::npos)
            quote = true;
        if (c == '%')
            plain += "%%";
        else
            plain += c;
    }
    if (!quote)
        return plain;
    std::string quoted = "\"";
    for (char c : plain) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

bool writelauncher(const std::filesystem::path& file, const std::string& text) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    return platform::writefileatomically(file, text);
}

} // namespace

std::filesystem::path launcherpath(std::string_view linkpath) {
    const bool hasextension =
        linkpath.size() >= extension.size() &&
        platform::asciilower(linkpath.substr(linkpath.size() - extension.size())) == extension;
    return std::string(linkpath) + (hasextension ? "" : std::string(extension));
}

std::string launchertext(std::string_view name, const std::filesystem::path& target, bool sendto) {
    std::string text = "[Desktop Entry]\n"
                       "Type=Application\n"
                       "Version=1.0\n"
                       "Name=" +
                       escapedvalue(name) +
                       "\n"
                       "Comment=" +
                       std::string(launchercomment) + "\n";
    // A document (anything that is not a program) opens with the user's preferred application,
    // as a shell link to a document does.
    std::error_code ec;
    const auto permissions = std::filesystem::status(target, ec).permissions();
    const bool program =
        ec || (permissions & std::filesystem::perms::owner_exec) != std::filesystem::perms::none;
    std::string exec = (program ? "" : "xdg-open ") + execargument(target.string());
    if (sendto)
        exec += " %F";
    text += "Exec=" + escapedvalue(exec) + "\n";
    text += "Path=" + escapedvalue(target.parent_path().string()) + "\n";
    if (sendto) {
        text += "MimeType=image/bmp;image/x-bmp;image/jpeg;image/png;image/gif;image/webp;"
                "inode/directory;\n"
                "NoDisplay=true\n";
    }
    return text;
}

bool createshortcut(const std::filesystem::path& target, std::string_view linkpath) {
    const std::filesystem::path file = launcherpath(linkpath);
    std::string name = file.filename().string();
    name.resize(name.size() - extension.size());
    return writelauncher(file, launchertext(name, target, false));
}

bool createsendtolauncher(const std::filesystem::path& program, std::string_view linkpath) {
    const std::filesystem::path file = launcherpath(linkpath);
    std::string name = file.filename().string();
    name.resize(name.size() - extension.size());
    return writelauncher(file, launchertext(name, program, true));
}
