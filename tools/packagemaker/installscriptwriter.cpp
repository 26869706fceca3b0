/*
 * Builds the install script as ini text with CRLF line ends: [profile], [environment], then the
 * Erase, Rename, Relation and ShortCut sections. Every key and value is checked by fits(). Once
 * one check fails, ok stays false and the remaining lines are skipped, so error keeps the first
 * text that failed and the result is empty.
 */
#include "tools/packagemaker/installscriptwriter.h"

namespace {

// Rejects CR or LF anywhere, "=" unless allowed, and a leading or trailing space: " x" and "a=b"
// both fail when "=" is not allowed.
bool fits(const std::string& text, bool valuewithequals, std::string* error) {
    if (text.find_first_of("\r\n") != std::string::npos ||
        (!valuewithequals && text.find('=') != std::string::npos) ||
        (!text.empty() && (text.front() == ' ' || text.back() == ' '))) {
        if (error)
            *error = "\"" + text + "\" cannot be written into the install script";
        return false;
    }
    return true;
}

} // namespace

std::string installscripttext(const tinstallscriptcontent& content, std::string* error) {
    std::string text;
    auto line = [&](const std::string& key, const std::string& value, bool keyequals,
                    bool valueequals) {
        // The key is checked before the value, so error names whichever fails first.
        if (!fits(key, keyequals, error) || !fits(value, valueequals, error))
            return false;
        text += key + "=" + value + "\r\n";
        return true;
    };
    bool ok = true;
    text += "[profile]\r\n";
    ok = ok && line("applicationname", content.applicationname, false, true);
    ok = ok && line("bindedfilename", content.bindedfilename, false, true);
    ok = ok && line("uninstallationtitle", content.uninstallationtitle, false, true);
    text += "\r\n[environment]\r\n";
    ok = ok && line("sendto", content.sendto ? "1" : "0", false, false);
    ok = ok && line("username", content.username ? "1" : "0", false, false);
    // With an empty title the sendtotitle line is left out.
    if (!content.sendtotitle.empty())
        ok = ok && line("sendtotitle", content.sendtotitle, false, true);
    auto section = [&](const char* name,
                       const std::vector<std::pair<std::string, std::string>>& lines) {
        text += std::string("\r\n[") + name + "]\r\n";
        for (const auto& [key, value] : lines)
            ok = ok && line(key, value, false, false);
    };
    std::vector<std::pair<std::string, std::string>> erase;
    // Each erase name becomes a "name=1" line. Section headers are written even when a list is
    // empty.
    for (const std::string& name : content.erase)
        erase.emplace_back(name, "1");
    section("Erase", erase);
    section("Rename", content.rename);
    section("Relation", content.relation);
    section("ShortCut", content.shortcut);
    return ok ? text : std::string();
}
