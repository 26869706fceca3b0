// Writes an installable folder's package ("<name>.qpk") and install script ("kelvane.inx").
#include "installer/package.h"
#include "platform/atomicfile.h"
#include "tools/packagemaker/installscriptwriter.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Returns 2 for an unknown "--" option and for missing required arguments, as well as for a
// missing folder.
int usage() {
    std::cerr
        << "usage: packagemaker <output folder> --application NAME --binded NAME\n"
           "           [--title TEXT] [--sendto TITLE] [--username]\n"
           "           [--shortcut FILE=TITLE]... [--erase NAME]... [--rename OLD=NEW]...\n"
           "           [--relation EXT=VERB,COMMAND]... FILE...\n"
           "Each FILE becomes a package entry named after its file name (at most 16 bytes).\n";
    return 2;
}

// Splits at the first "=": "a=b=c" gives "a" and "b=c". Without any "=" it returns false and
// leaves pair unchanged.
bool splitpair(const std::string& text, std::pair<std::string, std::string>& pair) {
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos)
        return false;
    pair = {text.substr(0, equals), text.substr(equals + 1)};
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return usage();
    // The first argument is always taken as the output folder, even when it starts with "--".
    const std::filesystem::path folder = argv[1];
    tinstallscriptcontent script;
    std::vector<std::filesystem::path> files;
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        // Takes the next argument by advancing i, so the loop does not read it again as an option.
        // With nothing left it throws, which the catch below turns into status 2.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw std::invalid_argument(option + " needs a value");
            return argv[++i];
        };
        std::pair<std::string, std::string> pair;
        try {
            if (option == "--application")
                script.applicationname = value();
            else if (option == "--binded")
                script.bindedfilename = value();
            else if (option == "--title")
                script.uninstallationtitle = value();
            else if (option == "--sendto") {
                // --sendto always takes a title value, possibly empty, which then leaves the
                // sendtotitle line out of the script.
                script.sendto = true;
                script.sendtotitle = value();
            } else if (option == "--username")
                script.username = true;
            else if (option == "--erase")
                script.erase.push_back(value());
            else if (option == "--shortcut" || option == "--rename" || option == "--relation") {
                // The same pair is reused for --shortcut, --rename and --relation and is filled
                // only when the value has an "=".
                if (!splitpair(value(), pair))
                    throw std::invalid_argument(option + " needs NAME=VALUE");
                (option == "--shortcut" ? script.shortcut
                 : option == "--rename" ? script.rename
                                        : script.relation)
                    .push_back(pair);
            } else if (option.starts_with("--"))
                return usage();
            else
                files.emplace_back(option);
        } catch (const std::invalid_argument& problem) {
            std::cerr << "packagemaker: " << problem.what() << "\n";
            return 2;
        }
    }
    // Both names are required: the binded name also names the .qpk file.
    if (script.applicationname.empty() || script.bindedfilename.empty())
        return usage();

    std::vector<std::pair<std::string, std::string>> contents;
    for (const auto& file : files) {
        // Each file is read whole in binary, and its entry is named after the file name alone,
        // without its folder.
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            std::cerr << "packagemaker: cannot read " << file << "\n";
            return 1;
        }
        std::ostringstream bytes;
        bytes << in.rdbuf();
        contents.emplace_back(file.filename().string(), bytes.str());
    }
    std::string error;
    // On failure buildpackage leaves its reason in error, and that message is printed.
    const auto package = buildpackage(contents, &error);
    if (!package) {
        std::cerr << "packagemaker: " << error << "\n";
        return 1;
    }
    const std::string text = installscripttext(script, &error);
    if (text.empty()) {
        std::cerr << "packagemaker: " << error << "\n";
        return 1;
    }
    std::error_code ec;
    // Errors here are ignored through ec; a folder that could not be made shows up as a write
    // failure below.
    std::filesystem::create_directories(folder, ec);
    // The package is written before the script, so when the script write fails the .qpk is already
    // in place.
    if (!platform::writefileatomically(folder / (script.bindedfilename + ".qpk"), *package,
                                       &error) ||
        !platform::writefileatomically(folder / "kelvane.inx", text, &error)) {
        std::cerr << "packagemaker: " << error << "\n";
        return 1;
    }
    // Reports the number of files and the package's size in bytes.
    std::cout << "packagemaker: " << contents.size() << " files, " << package->size()
              << " bytes in " << (folder / (script.bindedfilename + ".qpk")).string() << "\n";
    return 0;
}
