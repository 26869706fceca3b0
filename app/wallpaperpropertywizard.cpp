/*
 * Edits one wallpaper's stored properties in a three-page dialog whose preview panel shows the
 * desktop scaled down and follows each change. settarget() fills the controls with loading_ set,
 * so their change handlers stay quiet; afterwards each edit calls propertychanged(), which either
 * rebuilds the preview from the controller's material through the decoder (zoom, rotation and
 * pixel effects) or only recomposes it (origin, tiling, background). store() rewrites the record
 * from the controls on title edits, a chosen background, notify() and destruction, while notify()
 * also copies the values into the controller and applies them when the wizard is live.
 */
#include "app/wallpaperpropertywizard.h"

#include "app/mainform.h"
#include "app/unknownimage.h"

#include "common/colordialogex.h"
#include "common/colorpalettebutton.h"
#include "common/colortorgb.h"
#include "common/effects.h"
#include "common/paintboxex.h"
#include "common/profiler.h"
#include "common/textnumber.h"
#include "engine/enginestatus.h"
#include "engine/internalgv.h"
#include "engine/messagebox.h"
#include "engine/wallpapercontroler.h"
#include "platform/applicationdirectory.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <system_error>

namespace {

// Index i of the colour-filter box maps to colorfilters[i]; -1 means no filter, and a stored value
// not in this table shows as index 0.
constexpr std::int32_t colorfilters[] = {-1, 0x0000FF, 0x008000, 0xFF0000};
// The record name of the shared default properties: it has no file of its own and its title cannot
// be edited.
constexpr const char* defaultname = "default";

// A whole number from a field, or `fallback` when the text is not one or lies outside
// [low, high].
std::int32_t number(const QString& text, std::int32_t fallback, std::int32_t low,
                    std::int32_t high) {
    // Blanks around the text are trimmed first; text that parseinteger rejects gives the fallback
    // just like an out-of-range number.
    const auto value = parseinteger(text.trimmed().toStdString());
    if (!value || *value < low || *value > high)
        return fallback;
    return *value;
}

// Used as the bounds where any whole number will do, so in those fields only text that does not
// parse falls back.
constexpr std::int32_t anyint = 0x7FFFFFFF;

QColor qcolour(std::int32_t colour) {
    const std::uint32_t rgb = colortorgb(colour);
    // The converted value is read with its low byte as red, the next byte as green and the third
    // as blue.
    return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

QComboBox* combo(const char* name, std::initializer_list<const char*> items, bool editable) {
    auto* box = new QComboBox;
    box->setObjectName(QString::fromLatin1(name));
    box->setEditable(editable);
    if (editable) {
        // Typed text is never added as a new item, so each list keeps only its preset values.
        box->setInsertPolicy(QComboBox::NoInsert);
        // What is typed stays as typed: "5" must not become "50" from the list.
        box->setCompleter(nullptr);
    }
    for (const char* item : items)
        box->addItem(QString::fromUtf8(item));
    return box;
}

QLabel* caption(const char* text, QWidget* buddy) {
    auto* label = new QLabel(QString::fromUtf8(text));
    label->setBuddy(buddy);
    return label;
}

QLabel* unit(const char* text) {
    return new QLabel(QString::fromUtf8(text));
}

QLabel* explanation(const char* text) {
    auto* label = new QLabel(QString::fromUtf8(text));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    return label;
}

// Total memory as page count times page size; 0 when either query fails, which filenametext() then
// shows as 0%.
std::uintmax_t physicalmemory() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pagesize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pagesize <= 0)
        return 0;
    return static_cast<std::uintmax_t>(pages) * static_cast<std::uintmax_t>(pagesize);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Numbers and texts

std::int32_t Twallpaperpropertywizardform::fitzoom(int width, int height, int rotation,
                                                   int screenwidth, int screenheight) {
    // A 90 or 270 rotation swaps the sides first, so a 1200 x 1600 portrait on a 1920 x 1080
    // screen is fitted as 1600 x 1200: min(1.2, 0.9) = 0.9 gives 90.
    if (rotation == 90 || rotation == 270)
        std::swap(width, height);
    // A picture with no size yields 100, the neutral zoom, and avoids dividing by zero.
    if (width <= 0 || height <= 0)
        return 100;
    const double ratio = std::min(static_cast<double>(screenwidth) / width,
                                  static_cast<double>(screenheight) / height);
    return static_cast<std::int32_t>(std::lround(ratio * 100));
}

QString Twallpaperpropertywizardform::withcommas(std::uintmax_t value) {
    QString digits = QString::number(value);
    // The value is unsigned, so the loop may run down to position 1: "1234567" gets a comma at 4
    // and then at 1, giving "1,234,567".
    for (int at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, QLatin1Char(','));
    return digits;
}

QString Twallpaperpropertywizardform::filenametext(const std::string& name,
                                                   std::uintmax_t processedsize,
                                                   std::uintmax_t physicalmemory) {
    // The share is the processed size as a rounded percentage of memory: 512 MiB of 8 GiB is 6.25,
    // shown as "6%", beside "524,288KB", since the size is shown in whole KB, truncated.
    const std::uintmax_t share =
        physicalmemory == 0
            ? 0
            : static_cast<std::uintmax_t>(std::llround(static_cast<double>(processedsize) /
                                                       static_cast<double>(physicalmemory) * 100));
    return QString::fromStdString(name) + QStringLiteral(" / ") + withcommas(processedsize / 1024) +
           QStringLiteral("KB (") + withcommas(share) + QStringLiteral("%) .");
}

int Twallpaperpropertywizardform::screenwidth() const {
    // The controller's screen size wins when it is set; otherwise the display metrics are used,
    // never below 1, so the divisions by screenwidth() and screenheight() elsewhere are never by
    // zero.
    const int width = mainform_.controller().screenwidth;
    return width > 0 ? width : std::max(1, displaymetrics().screenwidth);
}

int Twallpaperpropertywizardform::screenheight() const {
    const int height = mainform_.controller().screenheight;
    return height > 0 ? height : std::max(1, displaymetrics().screenheight);
}

// ---------------------------------------------------------------------------------------------
// Building the dialog

Twallpaperpropertywizardform::Twallpaperpropertywizardform(Tmainform& mainform, QWidget* parent)
    : twizardframe(QStringLiteral("プロパティウィザード - WallpaperPropertyWizard"),
                   QStringLiteral("Property: "), "profile_wallpaperpropertywizardform", 0,
                   tlastpagerange::clamptolast, parent),
      mainform_(mainform) {
    setObjectName(QStringLiteral("wallpaperpropertywizardform"));
    pagelist()->setObjectName(QStringLiteral("PropertyListCBox"));
    backbutton()->setObjectName(QStringLiteral("BackButton"));
    nextbutton()->setObjectName(QStringLiteral("NextButton"));
    closebutton()->setObjectName(QStringLiteral("CloseButton"));
    // Closing with this button still keeps the edits, because the destructor calls store().
    closebutton()->setText(QStringLiteral("取消(&C)"));

    auto* overview = new QWidget;
    (new QVBoxLayout(overview))
        ->addWidget(
            explanation("壁紙ごとのプロパティを設定します。\n\n"
                        "タイトル、拡大率、回転、配置（オリジン）、背景色、明るさと各種エフェクトを"
                        "壁紙ひとつひとつに設定できます。「壁紙のプロパティ」ページの左にある"
                        "プレビューで、デスクトップにどう置かれるかを確かめられます。\n\n"
                        "「更新」で設定を壁紙に反映し、「確定」で閉じます。"
                        "「取消」で閉じた場合も、編集した値は保存されます。"),
            1);
    addpage(QStringLiteral("概要"), overview);

    auto* autoadjust = new QWidget;
    (new QVBoxLayout(autoadjust))
        ->addWidget(
            explanation("オートアジャスト（Ctrl+A）は、壁紙が画面にちょうど収まる拡大率を求めて"
                        "設定し、オリジンを 0 / 0 に戻します。\n\n"
                        "縦と横の比率のうち小さいほうが使われるので、画像の全体が画面に入ります。"
                        "90゜または 270゜回転させる場合は、回転後の幅と高さで求めます。\n\n"
                        "オリジンが 0 のときは、オートセンタリングが有効なら画面の中央に"
                        "置かれます。"),
            1);
    addpage(QStringLiteral("オートアジャストの解説"), autoadjust);

    addpage(QStringLiteral("壁紙のプロパティ"), makepropertypage());

    notifybutton_ = new QPushButton(QStringLiteral("更新(&U)"));
    notifybutton_->setObjectName(QStringLiteral("NotifyButton"));
    // Starts disabled; the first real edit enables it through propertychanged(), and notify()
    // disables it again.
    notifybutton_->setEnabled(false);
    okbutton_ = new QPushButton(QStringLiteral("確定(&E)"));
    okbutton_->setObjectName(QStringLiteral("OKButton"));
    addbutton(notifybutton_);
    addbutton(okbutton_);
    connect(notifybutton_, &QPushButton::clicked, this, [this] { notify(); });
    connect(okbutton_, &QPushButton::clicked, this, [this] { confirm(); });

    makemenu();

    // Closing is refused, with a message, while the title holds a comma; confirm() makes the same
    // check.
    OnCloseQuery = [this] { return titleallowed(); };

    // The last shown half of the property page is restored, clamped to the two halves; both
    // controls are set because valueChanged fires only when the value actually differs.
    const int smallpage = std::clamp(profiler()->readinteger("lastpage_smallnote", 0), 0, 1);
    updownbutton_->setValue(smallpage);
    smallnote_->setCurrentIndex(smallpage);

    resize(537, 368);
    // Centred on the primary screen when there is one; otherwise the window keeps its default
    // position.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    openlastpage();
}

QWidget* Twallpaperpropertywizardform::makepropertypage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);

    titlecbox_ = combo("titlecbox", {}, true);
    titlecbox_->lineEdit()->setMaxLength(255);
    auto* titlerow = new QHBoxLayout;
    titlerow->addWidget(caption("タイトル(&T)", titlecbox_));
    titlerow->addWidget(titlecbox_, 1);
    layout->addLayout(titlerow);

    filenameedit_ = new QLineEdit;
    filenameedit_->setObjectName(QStringLiteral("filenameedit"));
    filenameedit_->setReadOnly(true);
    layout->addWidget(filenameedit_);

    desktopviewpanel_ = new tpaintboxex;
    desktopviewpanel_->setObjectName(QStringLiteral("desktopviewpanel"));
    // The preview keeps the screen's aspect at previewwidth pixels wide: for every 160 pixels of
    // width a 1920 x 1080 screen gives 90 of height, and the height is never below 1.
    desktopviewpanel_->setFixedSize(
        previewwidth, std::max(1, static_cast<int>(std::lround(static_cast<double>(screenheight()) /
                                                               screenwidth() * previewwidth))));
    // Paints desktop_, which composepreview() keeps at exactly the panel's size.
    desktopviewpanel_->OnPaint = [this](QPainter& painter) { painter.drawImage(0, 0, desktop_); };
    // The filter catches the double click that puts the origin back to 0 / 0.
    desktopviewpanel_->installEventFilter(this);

    smallnote_ = new QStackedWidget;
    smallnote_->setObjectName(QStringLiteral("smallnote"));
    smallnote_->addWidget(makesmallpage0());
    smallnote_->addWidget(makesmallpage1());

    updownbutton_ = new QScrollBar(Qt::Horizontal);
    updownbutton_->setObjectName(QStringLiteral("updownbutton"));
    // A range of 0 to 1 makes the scroll bar a two-position switch between the two halves of the
    // control area.
    updownbutton_->setRange(0, 1);
    updownbutton_->setPageStep(1);
    updownbutton_->setFixedWidth(48);
    connect(updownbutton_, &QScrollBar::valueChanged, this,
            [this](int value) { smallnote_->setCurrentIndex(std::clamp(value, 0, 1)); });

    auto* right = new QVBoxLayout;
    right->addWidget(smallnote_);
    right->addWidget(updownbutton_, 0, Qt::AlignRight);
    right->addStretch(1);

    auto* body = new QHBoxLayout;
    body->addWidget(desktopviewpanel_, 0, Qt::AlignTop);
    body->addLayout(right, 1);
    layout->addLayout(body, 1);

    // Title edits go to titlechanged(), which stores the record at once rather than waiting for
    // the update button.
    connect(titlecbox_, &QComboBox::editTextChanged, this, [this] { titlechanged(); });
    return page;
}

QWidget* Twallpaperpropertywizardform::makesmallpage0() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("ページ0"));
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(2);

    zoomcbox_ = combo("zoomcbox", {"50", "100", "200", "400"}, true);
    // Not editable: properties() reads the rotation as index × 90, so these items must stay in
    // this order.
    rotatecbox_ = combo("RotateCBox", {"0", "90", "180", "270"}, false);
    // properties() reads only the index, index 1 meaning tiled.
    tilecbox_ = combo("tilecbox", {"しない", "する"}, false);
    favoritecbox_ = combo("FavoriteCBox", {"1", "2", "4", "8", "16"}, true);
    xorigincbox_ = new QLineEdit;
    xorigincbox_->setObjectName(QStringLiteral("XOriginCBox"));
    yorigincbox_ = new QLineEdit;
    yorigincbox_->setObjectName(QStringLiteral("YOriginCBox"));
    backcolorbutton_ = new tcolorpalettebutton;
    backcolorbutton_->setObjectName(QStringLiteral("backcolorbutton"));
    backcolorbutton_->setFixedSize(20, 20); // the swatch has no size of its own for layouts
    blightnesscbox_ =
        combo("blightnesscbox",
              {"200", "100", "90", "80", "70", "60", "50", "40", "30", "20", "10", "0"}, true);

    int row = 0;
    // Each row puts the caption in column 0, the control across columns 1 to 3 and an optional
    // unit in column 4; the origin row splits those columns between x, "/" and y.
    auto add = [&](const char* text, QWidget* control, const char* suffix) {
        grid->addWidget(caption(text, control), row, 0);
        grid->addWidget(control, row, 1, 1, 3);
        if (suffix)
            grid->addWidget(unit(suffix), row, 4);
        ++row;
    };
    add("拡大率(&Z)", zoomcbox_, "%");
    add("回転(&R)", rotatecbox_, "゜");
    add("タイル表示(&I)", tilecbox_, nullptr);
    add("表示率(&F)", favoritecbox_, "倍");
    grid->addWidget(caption("オリジン(&O)", xorigincbox_), row, 0);
    grid->addWidget(xorigincbox_, row, 1);
    grid->addWidget(unit("/"), row, 2);
    grid->addWidget(yorigincbox_, row, 3);
    ++row;
    grid->addWidget(caption("背景色(&B)", backcolorbutton_), row, 0);
    grid->addWidget(backcolorbutton_, row, 1, Qt::AlignLeft);
    ++row;
    add("明るさ(&L)", blightnesscbox_, "%");

    // true marks edits that change the picture's pixels and need a full rebuild; false ones
    // (weight, tiling, origin) only recompose the already built picture.
    for (QComboBox* box : {zoomcbox_, blightnesscbox_})
        connect(box, &QComboBox::editTextChanged, this, [this] { propertychanged(true); });
    connect(favoritecbox_, &QComboBox::editTextChanged, this, [this] { propertychanged(false); });
    connect(rotatecbox_, &QComboBox::currentIndexChanged, this, [this] { propertychanged(true); });
    connect(tilecbox_, &QComboBox::currentIndexChanged, this, [this] { propertychanged(false); });
    for (QLineEdit* edit : {xorigincbox_, yorigincbox_})
        connect(edit, &QLineEdit::textChanged, this, [this] { propertychanged(false); });
    // A double click opens the colour dialog, and choosebackground() stores the chosen colour at
    // once.
    backcolorbutton_->OnDblClick = [this] { choosebackground(); };
    return page;
}

QWidget* Twallpaperpropertywizardform::makesmallpage1() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("ページ1"));
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(2);

    // Each two-item box is ordered so that index 1 means on; properties() reads only the index.
    negacbox_ = combo("negacbox", {"しない", "する"}, false);
    interlacecbox_ = combo("interlacecbox", {"なし", "あり"}, false);
    colorfiltercbox_ = combo("colorfiltercbox", {"なし", "赤", "緑", "青"}, false);
    blurcbox_ =
        combo("blurcbox", {"100", "90", "80", "70", "60", "50", "40", "30", "20", "10", "0"}, true);
    rgbnoisecbox_ = combo("rgbnoisecbox", {"50", "40", "30", "20", "10", "0"}, true);
    monochromecbox_ = combo("monochromecbox", {"カラー", "モノクロ"}, false);

    int row = 0;
    auto add = [&](const char* text, QWidget* control, const char* suffix) {
        grid->addWidget(caption(text, control), row, 0);
        grid->addWidget(control, row, 1);
        if (suffix)
            grid->addWidget(unit(suffix), row, 2);
        ++row;
    };
    add("ネガ変換(&G)", negacbox_, nullptr);
    add("インターレース(&I)", interlacecbox_, nullptr);
    add("カラーフィルタ(&L)", colorfiltercbox_, nullptr);
    add("ブラー(&B)", blurcbox_, "%");
    add("RGBノイズ(&R)", rgbnoisecbox_, "%");
    add("モニタ(&M)", monochromecbox_, nullptr);
    // The stretch row keeps the six rows packed at the top of the half page.
    grid->setRowStretch(row, 1);

    for (QComboBox* box : {negacbox_, interlacecbox_, colorfiltercbox_, monochromecbox_})
        connect(box, &QComboBox::currentIndexChanged, this, [this] { propertychanged(true); });
    for (QComboBox* box : {blurcbox_, rgbnoisecbox_})
        connect(box, &QComboBox::editTextChanged, this, [this] { propertychanged(true); });
    return page;
}

QAction* Twallpaperpropertywizardform::addeffect(const char* text, QKeySequence keys,
                                                 const char* name, std::function<void()> act) {
    // makemenu() creates effectmenu before its first call here, so the lookup finds it.
    QMenu* menu = menubar_->findChild<QMenu*>(QStringLiteral("effectmenu"));
    QAction* action = menu->addAction(QString::fromUtf8(text));
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcut(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, std::move(act));
    // The menu bar is hidden from the focus chain's view; the dialog itself carries the keys.
    addAction(action);
    return action;
}

void Twallpaperpropertywizardform::makemenu() {
    menubar_ = new QMenuBar(this);
    QMenu* menu = menubar_->addMenu(QStringLiteral("エフェクト(&E)"));
    menu->setObjectName(QStringLiteral("effectmenu"));
    layout()->setMenuBar(menubar_);

    addeffect("デフォルトプロパティに戻す(&D)", QKeySequence(Qt::CTRL | Qt::Key_D),
              "defaultproperty", [this] { backtodefaults(); });
    addeffect("壁紙タイトルをデフォルトに戻す(&I)", QKeySequence(Qt::CTRL | Qt::Key_I),
              "defaulttitle", [this] {
                  if (titlecbox_->isEnabled())
                      titlecbox_->setEditText(
                          QString::fromStdString(twallpaperprofiler::basename(name_)));
              });
    addeffect("オートアジャスト(&A)", QKeySequence(Qt::CTRL | Qt::Key_A), "autoadjust", [this] {
        // The zoom is fitted to the controller's material with the rotation as currently chosen in
        // the box.
        const tbitmapex& material = mainform_.controller().material;
        const std::int32_t zoom = fitzoom(material.width(), material.height(),
                                          properties().rotation, screenwidth(), screenheight());
        // loading_ silences the three separate change signals, so one propertychanged(true)
        // afterwards rebuilds the preview only once.
        loading_ = true;
        zoomcbox_->setEditText(QString::number(zoom));
        xorigincbox_->setText(QStringLiteral("0"));
        yorigincbox_->setText(QStringLiteral("0"));
        loading_ = false;
        propertychanged(true);
    });
    addeffect("拡大率を100%に(&Z)", QKeySequence(Qt::CTRL | Qt::Key_Z), "zoom100", [this] {
        // Same pattern as the auto adjust: the text is set quietly, then one rebuild follows.
        loading_ = true;
        zoomcbox_->setEditText(QStringLiteral("100"));
        loading_ = false;
        propertychanged(true);
    });
    addeffect("オートセンタリング(&U)", QKeySequence(Qt::CTRL | Qt::Key_U), "autocentering",
              [this] { yorigincbox_->setText(QStringLiteral("0")); });
    addeffect("Yオリジンを画面上端に合わせる(&T)", QKeySequence(Qt::CTRL | Qt::Key_T), "origintop",
              [this] { yorigincbox_->setText(QStringLiteral("-1")); });
    addeffect("Yオリジンを画面下端に合わせる(&B)", QKeySequence(Qt::CTRL | Qt::Key_B),
              "originbottom", [this] {
                  // The screen height less the material's height as decoded: a 1080 screen and a
                  // 1200-pixel-high picture give -120.
                  yorigincbox_->setText(
                      QString::number(screenheight() - mainform_.controller().material.height()));
              });

    // Line edits take some of these keys for themselves (Ctrl+A selects all, Ctrl+Z undoes);
    // in this dialog the menu's commands come first.
    // An editable combo box hands the keys to its line edit itself, so both are watched.
    for (QLineEdit* edit : findChildren<QLineEdit*>())
        edit->installEventFilter(this);
    for (QComboBox* box : findChildren<QComboBox*>())
        box->installEventFilter(this);
}

// Every way of closing ends here: the controls are stored, the main window saves its settings and
// the shown half is remembered for the next opening.
Twallpaperpropertywizardform::~Twallpaperpropertywizardform() {
    store();
    mainform_.SaveSettings();
    profiler()->writeinteger("lastpage_smallnote", updownbutton_->value());
}

void openwallpaperpropertywizard(Tmainform& mainform, const std::string& name, bool live) {
    {
        // The wizard lives in this block so its destructor, which stores the record and saves
        // settings, runs before pending events are processed.
        Twallpaperpropertywizardform wizard(mainform);
        wizard.setlivemode(live);
        wizard.settarget(name);
        wizard.exec();
    }
    QCoreApplication::processEvents();
}

// ---------------------------------------------------------------------------------------------
// Opening and loading

void Twallpaperpropertywizardform::setlivemode(bool live) {
    live_ = live;
    // Called before settarget() when opening, so this first preview reads the controls' initial
    // values; settarget() rebuilds it once the record is loaded.
    rebuildpreview();
    desktopviewpanel_->update();
}

void Twallpaperpropertywizardform::settarget(const std::string& name) {
    name_ = name;
    twallpaperprofiler& profiler = mainform_.profiler();
    // lookup() makes the record current, and current() is read straight after, before anything
    // else can move it.
    profiler.lookup(name_);
    const twallpaperrecord& record = profiler.current();
    const twallpaperproperties& p = record.properties;

    loading_ = true;
    // The default record has no title of its own: the box is disabled and its edit is painted in
    // the button colour.
    const bool isdefault = name_ == defaultname;
    titlecbox_->setEnabled(!isdefault);
    QPalette palette = titlecbox_->palette();
    palette.setColor(QPalette::Base, palette.color(isdefault ? QPalette::Button : QPalette::Base));
    titlecbox_->lineEdit()->setPalette(palette);
    if (isdefault) {
        filenameedit_->setText(QString::fromStdString(name_) +
                               QStringLiteral(" / This is Virtual Wallpaper."));
    } else {
        std::error_code error;
        // The size shown is that of the processed bitmap in the profile folder; a missing file
        // counts as 0.
        const auto size = std::filesystem::file_size(
            platform::applicationdirectory() / "profile" / "processed.bmp", error);
        filenameedit_->setText(filenametext(name_, error ? 0 : size, physicalmemory()));
    }
    titlecbox_->setEditText(QString::fromStdString(record.title));
    showbasicproperties(p);
    interlacecbox_->setCurrentIndex(p.interlace ? 1 : 0);
    const auto filter = std::find(std::begin(colorfilters), std::end(colorfilters), p.colorfilter);
    // A colour filter not found in colorfilters shows as index 0, no filter.
    colorfiltercbox_->setCurrentIndex(
        filter == std::end(colorfilters) ? 0 : static_cast<int>(filter - std::begin(colorfilters)));
    blurcbox_->setEditText(QString::number(p.blur));
    rgbnoisecbox_->setEditText(QString::number(p.rgbnoise));
    monochromecbox_->setCurrentIndex(p.monochrome ? 1 : 0);
    loading_ = false;
    // stored_ becomes true only after a full load, so store() never writes a record from controls
    // that were never filled.
    stored_ = true;

    rebuildpreview();
    desktopviewpanel_->update();
}

void Twallpaperpropertywizardform::showbasicproperties(const twallpaperproperties& p) {
    zoomcbox_->setEditText(QString::number(p.zoom));
    // Any rotation other than 90, 180 or 270 shows as 0.
    rotatecbox_->setCurrentIndex(p.rotation == 90    ? 1
                                 : p.rotation == 180 ? 2
                                 : p.rotation == 270 ? 3
                                                     : 0);
    tilecbox_->setCurrentIndex(p.tile ? 1 : 0);
    favoritecbox_->setEditText(QString::number(p.weight));
    xorigincbox_->setText(QString::number(p.originx));
    yorigincbox_->setText(QString::number(p.originy));
    backcolorbutton_->setColor(p.backgroundcolor);
    blightnesscbox_->setEditText(QString::number(p.brightness));
    negacbox_->setCurrentIndex(p.negative ? 1 : 0);
}

void Twallpaperpropertywizardform::showEvent(QShowEvent* event) {
    twizardframe::showEvent(event);
    // Focus is placed only when the property page (index 2) opens; the title gets it with its text
    // selected unless it is disabled for the default record, in which case the zoom box does.
    if (currentpage() != 2)
        return;
    if (titlecbox_->isEnabled()) {
        titlecbox_->setFocus();
        titlecbox_->lineEdit()->selectAll();
    } else {
        zoomcbox_->setFocus();
    }
}

bool Twallpaperpropertywizardform::eventFilter(QObject* watched, QEvent* event) {
    // The origin fields' textChanged handlers then recompose the preview; the double click goes no
    // further.
    if (watched == desktopviewpanel_ && event->type() == QEvent::MouseButtonDblClick) {
        xorigincbox_->setText(QStringLiteral("0"));
        yorigincbox_->setText(QStringLiteral("0"));
        return true;
    }
    // Enter in the title acts as "確定(&E)"; taken here so that it goes nowhere else.
    if (watched == titlecbox_->lineEdit() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            confirm();
            return true;
        }
    }
    // Ignoring the ShortcutOverride of a key that matches one of the dialog's actions keeps the
    // line edit or combo box from claiming it, so Qt runs the action, e.g. Ctrl+Z sets the zoom to
    // 100 rather than undoing typing.
    if (event->type() == QEvent::ShortcutOverride &&
        (qobject_cast<QLineEdit*>(watched) || qobject_cast<QComboBox*>(watched))) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const QKeySequence pressed(key->keyCombination());
        for (const QAction* action : actions())
            if (action->shortcut() == pressed) {
                event->ignore();
                return true;
            }
    }
    return twizardframe::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// Reading the controls

twallpaperproperties Twallpaperpropertywizardform::properties() const {
    twallpaperproperties p;
    p.tile = tilecbox_->currentIndex() == 1;
    // A zoom outside 10 to 400, or text that does not parse, reads as 100: a typed "5" stays in
    // the box but is stored as 100.
    p.zoom = number(zoomcbox_->currentText(), 100, 10, 400);
    p.rotation = rotatecbox_->currentIndex() * 90;
    // The weight is at least 1: 0 or a negative number becomes 1.
    p.weight = std::max(1, number(favoritecbox_->currentText(), 1, -anyint, anyint));
    p.originx = number(xorigincbox_->text(), 0, -anyint, anyint);
    p.originy = number(yorigincbox_->text(), 0, -anyint, anyint);
    p.backgroundcolor = backcolorbutton_->Color();
    // A brightness the composition would ignore is stored as the neutral 100, not as a value
    // that would darken the picture the next time it is shown.
    p.brightness = number(blightnesscbox_->currentText(), 100, 0, 200);
    p.negative = negacbox_->currentIndex() == 1;
    p.interlace = interlacecbox_->currentIndex() == 1;
    // An index of -1 (no selection) clamps to 0, no filter.
    p.colorfilter = colorfilters[std::clamp(colorfiltercbox_->currentIndex(), 0, 3)];
    // Blur is kept within 0 to 100 and RGB noise within 0 to 50, each falling back to 0.
    p.blur = number(blurcbox_->currentText(), 0, 0, 100);
    p.rgbnoise = number(rgbnoisecbox_->currentText(), 0, 0, 50);
    p.monochrome = monochromecbox_->currentIndex() == 1;
    return p;
}

std::string Twallpaperpropertywizardform::storedtitle() const {
    std::string title = titlecbox_->currentText().toStdString();
    // Commas and line breaks are removed before the title is stored, whatever was typed or pasted.
    std::erase_if(title, [](char c) { return c == ',' || c == '\r' || c == '\n'; });
    return title;
}

bool Twallpaperpropertywizardform::titleallowed() {
    if (!titlecbox_->currentText().contains(QLatin1Char(',')))
        return true;
    showmessagebox("壁紙タイトルにカンマを使用することはできません。", "警告 - Caution",
                   tmessageboxicon::information);
    return false;
}

// ---------------------------------------------------------------------------------------------
// Changes

void Twallpaperpropertywizardform::propertychanged(bool picture) {
    // Signals fired while loading are ignored; the loader rebuilds the preview once itself.
    if (loading_)
        return;
    notifybutton_->setEnabled(true);
    if (picture)
        rebuildpreview();
    else
        composepreview();
    desktopviewpanel_->update();
}

void Twallpaperpropertywizardform::titlechanged() {
    if (loading_)
        return;
    if (live_)
        mainform_.setcentertext(storedtitle(), colornavy);
    store();
}

void Twallpaperpropertywizardform::rebuildpreview() {
    const tbitmapex& material = mainform_.controller().material;
    // Until a picture has been decoded the material is the bitmap's 1 x 1 default picture.
    if (!live_ || (material.width() <= 1 && material.height() <= 1)) {
        preview_ = unknownimage();
    } else {
        const twallpaperproperties p = properties();
        tinternalgv& decoder = mainform_.decoder();
        // The decoder's bitmap is the work area: the material is copied in, zoomed to the panel's
        // scale and the effects applied in this fixed order, and clear() runs afterwards on both
        // paths so the decoder is left empty.
        tbitmapex& working = decoder.bitmap();
        try {
            working.assign(material);
            // Panel width over screen width times the zoom: a 160-pixel panel, a 1920-pixel screen
            // and zoom 200 give 160 / 1920 × 2 ≈ 0.167.
            decoder.zoom(static_cast<double>(desktopviewpanel_->width()) / screenwidth() * p.zoom /
                         100.0);
            rotate(working, p.rotation);
            decoder.brightness(p.brightness);
            if (p.negative)
                negative(working);
            if (p.interlace)
                interlace(working);
            if (p.colorfilter != -1)
                colorfilter(working, p.colorfilter);
            blur(working, p.blur);
            rgbnoise(working, p.rgbnoise);
            if (p.monochrome)
                monochrome(working);
            preview_.assign(working);
        } catch (const std::exception&) {
            // Any exception during processing shows the placeholder instead of a half-processed
            // picture.
            preview_ = unknownimage();
        }
        decoder.clear();
    }
    // picture_ is what composepreview() places; it changes only here, so origin, tiling and colour
    // edits reuse it.
    picture_ = preview_.toimage();
    composepreview();
}

void Twallpaperpropertywizardform::composepreview() {
    const int w = desktopviewpanel_->width();
    const int h = desktopviewpanel_->height();
    const twallpaperproperties p = properties();
    // desktop_ is reallocated only when the panel's size changes.
    if (desktop_.size() != QSize(w, h))
        desktop_ = QImage(w, h, QImage::Format_RGB32);
    desktop_.fill(qcolour(p.backgroundcolor));

    const int a = picture_.width();
    const int b = picture_.height();
    // The origin is scaled from screen to panel pixels: originx 960 on a 1920-wide screen with a
    // 160-wide panel lands at x = 80.
    int x = static_cast<int>(std::lround(static_cast<double>(w) / screenwidth() * p.originx));
    int y = static_cast<int>(std::lround(static_cast<double>(h) / screenheight() * p.originy));
    // With autocentering on, a zero origin on an axis means centred on that axis.
    if (mainform_.controller().autocentering) {
        if (p.originx == 0)
            x = (w - a) / 2;
        if (p.originy == 0)
            y = (h - b) / 2;
    }
    // An empty picture leaves only the background colour on the panel.
    if (a <= 0 || b <= 0)
        return;

    QPainter painter(&desktop_);
    if (!p.tile) {
        painter.drawImage(x, y, picture_);
        return;
    }
    // Tiles cover the whole panel: from the first row at or above the top, each row from the
    // picture's own column leftwards past the left edge and rightwards to the right edge.
    while (y > 0)
        y -= b;
    // Example: with b = 30 and y = 50 the rows start at -10, then 20, 50, 80 and onwards while
    // below the panel's height.
    for (; y < h; y += b) {
        painter.drawImage(x, y, picture_);
        // With x = 50 and a = 40 the leftward tiles land at 10 and -30, and the rightward ones
        // start at 90.
        for (int left = x; left > 0;) {
            left -= a;
            painter.drawImage(left, y, picture_);
        }
        for (int right = x + a; right < w; right += a)
            painter.drawImage(right, y, picture_);
    }
}

// ---------------------------------------------------------------------------------------------
// Storing and the buttons

void Twallpaperpropertywizardform::store() {
    if (!stored_)
        return; // nothing was loaded: there is no record to store
    twallpaperprofiler& profiler = mainform_.profiler();
    // The record is deleted and written anew, then looked up again so the profiler's current
    // record is this one.
    profiler.deleterecord(name_);
    profiler.writerecord(name_, storedtitle(), properties());
    profiler.lookup(name_);
}

void Twallpaperpropertywizardform::choosebackground() {
    tcolordialogex dialog("wppwcolordialog", this);
    dialog.Color = backcolorbutton_->Color();
    if (!dialog.Execute())
        return;
    backcolorbutton_->setColor(dialog.Color);
    composepreview();
    desktopviewpanel_->update();
    // The default record only keeps the colour in its stored properties; for a named wallpaper the
    // controller's executesdc() is also called with it.
    if (name_ != defaultname)
        mainform_.controller().executesdc(dialog.Color);
    store();
}

void Twallpaperpropertywizardform::backtodefaults() {
    twallpaperprofiler& profiler = mainform_.profiler();
    // The defaults are copied out before name_ is looked up again, because lookup() moves the
    // profiler's current record.
    profiler.lookup(defaultname);
    const twallpaperrecord defaults = profiler.current();
    profiler.lookup(name_);

    const twallpaperproperties& p = defaults.properties;
    loading_ = true;
    // Only the basic properties and negative are reset; interlace, colour filter, blur, RGB noise
    // and monochrome keep their values.
    showbasicproperties(p);
    loading_ = false;
    // The default title is taken over only when the title box is editable, so the default record's
    // own name is never overwritten.
    if (titlecbox_->isEnabled())
        titlecbox_->setEditText(QString::fromStdString(defaults.title));
    propertychanged(true);
}

void Twallpaperpropertywizardform::notify() {
    notifybutton_->setEnabled(false);
    store();
    if (live_) {
        // Every property shown in the preview is copied into the controller before
        // applywallpaper(); the weight is only stored.
        const twallpaperproperties p = properties();
        twallpapercontroler& c = mainform_.controller();
        c.tag = 1;
        c.zoom = p.zoom;
        c.rotation = p.rotation;
        c.brightness = p.brightness;
        c.negative = p.negative;
        c.tile = p.tile;
        c.originx = p.originx;
        c.originy = p.originy;
        c.backgroundcolor = p.backgroundcolor;
        c.interlace = p.interlace;
        c.colorfilter = p.colorfilter;
        c.blur = p.blur;
        c.rgbnoise = p.rgbnoise;
        c.monochrome = p.monochrome;
        bool applied = false;
        try {
            applied = c.applywallpaper();
        } catch (const std::exception& error) {
            // A failure is shown to the user, the handoff is skipped and the dialog stays open.
            showmessagebox(error.what(), "失敗 - Failure", tmessageboxicon::error);
        }
        if (applied)
            mainform_.handoff();
    }
    // Reloading the record refreshes the file line and the preview, and leaves stored_ set.
    settarget(name_);
}

void Twallpaperpropertywizardform::confirm() {
    if (!titleallowed())
        return;
    // Hidden first, so the dialog is already gone while notify() applies the wallpaper; an edit
    // not yet applied is applied before closing.
    hide();
    if (notifybutton_->isEnabled())
        notify();
    // The default record and a nameless item have no entry of their own in the file list.
    if (!name_.empty() && name_ != defaultname)
        mainform_.rebuildfile(name_);
    accept();
}
