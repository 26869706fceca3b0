#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class QWidget;

// The colour dialog of a wizard, remembering its custom colours across runs in
// "profile/customcolors_" + its name: loaded when it is made, saved when it goes.
// CustomColors holds one entry a line, "ColorA=BBGGRR" to "ColorP=BBGGRR" (the colour value in
// hexadecimal), as the colour dialog component keeps them; Color is a colour value (0x00BBGGRR).
class tcolordialogex {
public:
    explicit tcolordialogex(std::string name, QWidget* owner = nullptr);
    ~tcolordialogex();
    tcolordialogex(const tcolordialogex&) = delete;
    tcolordialogex& operator=(const tcolordialogex&) = delete;

    std::int32_t Color = 0;
    std::vector<std::string> CustomColors;

    // Shows the dialog with Color and the custom colours; on OK keeps the chosen colour and
    // answers true. The custom colours the user made are kept either way.
    bool Execute();

    const std::filesystem::path& filename() const { return filename_; }

private:
    std::string name_;
    QWidget* owner_;
    std::filesystem::path filename_;
};
