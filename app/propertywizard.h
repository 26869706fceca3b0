#pragma once

#include "common/wizardframe.h"

#include <array>
#include <cstdint>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class Tmainform;

// The wizard of every global setting of the main program: 25 pages, each control acting at once
// on the live object it edits (the main window, its controller, decoders, file list and gauge).
// The directory names to skip and the drawing order are taken back when the wizard closes, and
// then the main window saves its settings.
class Tpropertywizardform : public twizardframe {
public:
    explicit Tpropertywizardform(Tmainform& mainform, QWidget* parent = nullptr);
    ~Tpropertywizardform() override;

    // The change intervals offered, in seconds; any other interval is shown as one hour.
    static constexpr std::array<std::int32_t, 13> intervals = {
        60, 240, 300, 360, 600, 900, 1200, 1800, 3600, 7200, 10800, 21600, 43200};
    static constexpr int onehour = 8;

    // "200" (KB) gives 204800 bytes; anything that is not a whole number of KB that fits gives 0.
    static std::int32_t kilobytestobytes(const QString& text);

private:
    void addtextpage(const QString& caption, const QString& text);
    QWidget* addcontrolpage(const QString& caption, const QString& text);
    void refreshdecoderstatus();
    void browsegv();
    void registerdirectorytree();
    void refreshdirectories();

    Tmainform& mainform_;
    QLabel* susiestatus_ = nullptr;
    QListWidget* pluginlist_ = nullptr;
    QLabel* gvstatus_ = nullptr;
    QLineEdit* gvpath_ = nullptr;
    QComboBox* usegvonly_ = nullptr;
    QListWidget* directories_ = nullptr;
    QLineEdit* invalidnames_ = nullptr;
    QComboBox* selection_ = nullptr;
};
