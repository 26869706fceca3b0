// Reads an install script from outside bytes, walks every section the installer reads, and
// checks that a value written into the file reads back unchanged.
#include "installer/inifile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    tinifile script;
    script.parse(text);
    for (const char* section : {"Erase", "Rename", "Relation", "ShortCut"})
        for (const auto& [key, value] : script.entries(section))
            if (key.find('=') != std::string::npos || value.find('=') != std::string::npos)
                std::abort();
    script.readinteger("environment", "sendto", 0);
    script.readbool("environment", "username", false);
    const std::string name = script.readstring("profile", "applicationname", "");

    // What the installer records must survive whatever the file held before.
    const std::string value = "C:/a=b; [x]\nnext";
    script.writestring(name.empty() ? "app" : name, "InstallationDirectory", value);
    tinifile again;
    again.parse(script.text());
    if (again.readstring(name.empty() ? "app" : name, "InstallationDirectory", "?") !=
        "C:/a=b; [x] next")
        std::abort();
    return 0;
}
