#pragma once

#include "common/bitmapex.h"
#include "common/wizardframe.h"
#include "engine/wallpaperprofiler.h"

#include <QImage>

#include <cstdint>
#include <string>

class QAction;
class QComboBox;
class QLineEdit;
class QMenuBar;
class QPushButton;
class QScrollBar;
class QStackedWidget;
class Tmainform;
class tcolorpalettebutton;
class tpaintboxex;

// The properties of one picture (or of the default record): its title, zoom, rotation,
// placement, colours and effects, with a small preview of the desktop showing the picture as it
// will be placed. In live mode the target is the current wallpaper: the preview is built from its
// decoded picture with every effect, the gauge follows the title and "更新(&U)" applies the
// wallpaper again at once. Otherwise the preview shows the placeholder picture.
//
// The record is stored at every title change, after a background colour is chosen, on
// "更新(&U)" and when the dialog goes, so that cancelling keeps the edits too; "確定(&E)" also
// rebuilds the file's entry of the global file list, whose weight may have changed.
class Twallpaperpropertywizardform : public twizardframe {
public:
    explicit Twallpaperpropertywizardform(Tmainform& mainform, QWidget* parent = nullptr);
    ~Twallpaperpropertywizardform() override;

    // Opening: setlivemode, then settarget, then exec().
    void setlivemode(bool live);
    void settarget(const std::string& name);

    bool livemode() const { return live_; }
    const std::string& target() const { return name_; }

    // The record as it would be stored now: every field read from its control, with the
    // defaults for what does not read as a number in range.
    twallpaperproperties properties() const;
    // The title as it is stored: without commas and line breaks.
    std::string storedtitle() const;

    // "更新(&U)" and "確定(&E)" as the buttons run them.
    void notify();
    void confirm();

    // The preview: the picture with its effects at the preview's scale, and the desktop as it is
    // painted (background, placement, tiling), without the panel's bevel.
    const tbitmapex& previewbitmap() const { return preview_; }
    const QImage& previewimage() const { return desktop_; }
    // The screen the preview stands for.
    int screenwidth() const;
    int screenheight() const;

    // The zoom that fits a picture to the screen: the smaller of the two ratios, in percent,
    // rounded; width and height are exchanged for a rotation of 90 or 270; 100 for an empty
    // picture.
    static std::int32_t fitzoom(int width, int height, int rotation, int screenwidth,
                                int screenheight);
    // The file-name line: name + " / " + size in KB + "KB (" + share of memory + "%) .", both
    // numbers with a comma every three digits.
    static QString filenametext(const std::string& name, std::uintmax_t processedsize,
                                std::uintmax_t physicalmemory);
    static QString withcommas(std::uintmax_t value);

    static constexpr int previewwidth = 249;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makepropertypage();
    QWidget* makesmallpage0();
    QWidget* makesmallpage1();
    void makemenu();
    QAction* addeffect(const char* text, QKeySequence keys, const char* name,
                       std::function<void()> act);

    // Shows zoom, rotation, tiling, weight, origin, background colour, brightness and negative;
    // the other effects and the title are left as they are.
    void showbasicproperties(const twallpaperproperties& p);

    // The parts of a change: a change of the picture's look rebuilds the preview bitmap; a change
    // of placement or colour only paints the desktop again.
    void propertychanged(bool picture);
    void titlechanged();
    void rebuildpreview();
    void composepreview();
    void store();
    void choosebackground();
    void backtodefaults();
    bool titleallowed();

    Tmainform& mainform_;
    std::string name_;
    bool live_ = false;
    bool loading_ = false;
    bool stored_ = false;

    tbitmapex preview_;
    QImage picture_; // preview_ as a plain image, drawn as often as the tiling asks
    QImage desktop_;

    QMenuBar* menubar_ = nullptr;
    QComboBox* titlecbox_ = nullptr;
    QLineEdit* filenameedit_ = nullptr;
    tpaintboxex* desktopviewpanel_ = nullptr;
    QStackedWidget* smallnote_ = nullptr;
    QScrollBar* updownbutton_ = nullptr;
    QComboBox* zoomcbox_ = nullptr;
    QComboBox* rotatecbox_ = nullptr;
    QComboBox* tilecbox_ = nullptr;
    QComboBox* favoritecbox_ = nullptr;
    QLineEdit* xorigincbox_ = nullptr;
    QLineEdit* yorigincbox_ = nullptr;
    tcolorpalettebutton* backcolorbutton_ = nullptr;
    QComboBox* blightnesscbox_ = nullptr;
    QComboBox* negacbox_ = nullptr;
    QComboBox* interlacecbox_ = nullptr;
    QComboBox* colorfiltercbox_ = nullptr;
    QComboBox* blurcbox_ = nullptr;
    QComboBox* rgbnoisecbox_ = nullptr;
    QComboBox* monochromecbox_ = nullptr;
    QPushButton* notifybutton_ = nullptr;
    QPushButton* okbutton_ = nullptr;
};

// Opens the wizard modally for a name; live for the current wallpaper. The directory explorer
// opens it with live off.
void openwallpaperpropertywizard(Tmainform& mainform, const std::string& name, bool live);
