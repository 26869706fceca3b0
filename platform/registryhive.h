#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The content of one registry hive in memory, and its text form:
//
//   panorel registry 1
//   [Control Panel\Colors]
//   "Background"="0 0 0 "
//
// Every key is a section whose header is its full path; values follow as quoted name and value,
// with \\, \", \n, \r and \t escaped. Keys without values are kept as empty sections.
class tregistryhive {
public:
    struct tvalue {
        std::string name;
        std::string data;
    };
    struct tkey {
        std::string name;
        std::map<std::string, tvalue> values;                 // by lower-cased name
        std::map<std::string, std::unique_ptr<tkey>> subkeys; // by lower-cased name
    };

    // Splits a key path at '\' and drops empty parts.
    static std::vector<std::string> splitpath(std::string_view path);
    static std::string folded(std::string_view text);

    // Reads the text form. Lines that cannot be read are skipped and counted in `skipped`;
    // whatever can be read is kept.
    static tregistryhive parse(std::string_view text, int* skipped = nullptr);
    std::string serialize() const;

    tkey* find(std::string_view path);
    const tkey* find(std::string_view path) const;
    tkey& create(std::string_view path);
    bool remove(std::string_view path);

    const tkey& root() const { return root_; }

private:
    tkey root_;
};

} // namespace platform
