/*
 * Keeps a named colour dialog's custom colours in a profile text file. The constructor reads the
 * file's lines into CustomColors. Execute loads the lines that parse into QColorDialog's
 * application-wide custom slots, shows the dialog, and then rebuilds all 16 entries from those
 * slots. The destructor writes the list back atomically with CRLF line ends.
 */
#include "common/colordialogex.h"

#include "common/profiler.h"
#include "platform/atomicfile.h"

#include <QColorDialog>

#include <cctype>
#include <charconv>
#include <fstream>
#include <sstream>

namespace {

// The dialog offers 16 custom colours, named A to P in the stored lines.
constexpr int customcount = 16;
// A stored list longer than this is not ours: it is not read.
constexpr std::uintmax_t largestfile = 64 * 1024;

// "ColorC=FF0080" → index 2 and the colour value 0xFF0080; false for anything else.
bool parseentry(std::string_view line, int& index, std::uint32_t& colour) {
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    // Needs at least 8 characters: "Color", the letter, "=" and at least one hex digit.
    if (line.size() < 8 || line.substr(0, 5) != "Color" || line[6] != '=')
        return false;
    index = line[5] - 'A';
    if (index < 0 || index >= customcount)
        return false;
    const std::string_view digits = line.substr(7);
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), colour, 16);
    // Trailing characters and values above 24 bits fail, so "ColorA=1000000" is rejected.
    return error == std::errc() && end == digits.data() + digits.size() && colour <= 0xFFFFFF;
}

std::string entry(int index, std::uint32_t colour) {
    char digits[8] = {};
    // Lower-case hex without leading zeros fills at most 7 of the 8 chars, keeping a terminator.
    // After upper-casing, entry(2, 0xFF80) gives "ColorC=FF80".
    std::to_chars(digits, digits + sizeof digits - 1, colour, 16);
    std::string text(digits);
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return std::string("Color") + char('A' + index) + "=" + text;
}

QColor qcolor(std::uint32_t colour) {
    return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

std::uint32_t colourvalue(const QColor& colour) {
    return std::uint32_t(colour.red()) | std::uint32_t(colour.green()) << 8 |
           std::uint32_t(colour.blue()) << 16;
}

} // namespace

tcolordialogex::tcolordialogex(std::string name, QWidget* owner)
    : name_(std::move(name)), owner_(owner),
      filename_(profiledirectory() / ("customcolors_" + name_)) {
    std::error_code error;
    std::filesystem::create_directories(profiledirectory(), error);
    // An absent, non-regular or oversized file leaves CustomColors empty, but the directory is
    // still created for the save on destruction.
    if (!std::filesystem::is_regular_file(filename_, error) ||
        std::filesystem::file_size(filename_, error) > largestfile)
        return;
    std::ifstream in(filename_);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Blank lines are dropped; other lines are kept as read, even if they do not parse.
        if (!line.empty())
            CustomColors.push_back(line);
    }
}

tcolordialogex::~tcolordialogex() {
    std::string text;
    for (const std::string& line : CustomColors)
        text += line + "\r\n";
    std::error_code error;
    std::filesystem::create_directories(filename_.parent_path(), error);
    // Runs even when Execute was never called, and then writes the loaded lines back.
    platform::writefileatomically(filename_, text);
}

bool tcolordialogex::Execute() {
    // The dialog's custom colours are the application's: set from this dialog's list before it
    // opens (white where the list has none) and read back afterwards.
    for (int i = 0; i < customcount; ++i)
        QColorDialog::setCustomColor(i, Qt::white);
    for (const std::string& line : CustomColors) {
        int index = 0;
        std::uint32_t colour = 0;
        if (parseentry(line, index, colour))
            QColorDialog::setCustomColor(index, qcolor(colour));
    }
    // Only the low 24 bits of Color are shown. The dialog is Qt's own widget, not the platform's
    // native one.
    QColorDialog dialog(qcolor(static_cast<std::uint32_t>(Color) & 0xFFFFFF), owner_);
    dialog.setObjectName(QString::fromStdString(name_));
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    const bool chosen = dialog.exec() == QDialog::Accepted;
    if (chosen)
        Color = static_cast<std::int32_t>(colourvalue(dialog.selectedColor()));
    // Rebuilt from all 16 slots, so loaded lines that did not parse are dropped here.
    CustomColors.clear();
    for (int i = 0; i < customcount; ++i)
        CustomColors.push_back(entry(i, colourvalue(QColorDialog::customColor(i))));
    return chosen;
}
