/*
 * Builds the property wizard: a frame of pages, each an explanation with optional controls below
 * it. The constructor adds the pages in a fixed order and preselects each control from the
 * decoder, controller, gauge or main form. Most controls write their setting back through a
 * callback at each change, so it takes effect at once. The excluded directory names and the
 * selection method are written only when the wizard is destroyed, and the destructor then saves
 * every setting. The file and directory choosers run while the main window's stay-on-top state is
 * released.
 */
#include "app/propertywizard.h"

#include "app/mainform.h"
#include "app/wizardfiles.h"
#include "common/choicebox.h"

#include "common/fieldsplitter.h"
#include "common/gaugepanel.h"
#include "engine/globalfilelist.h"
#include "engine/internalgv.h"
#include "engine/messagebox.h"
#include "engine/wallpapercontroler.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <limits>

namespace {

// Keeps the main window out of the top-most band while a chooser is open, so that the chooser
// is never hidden under it.
class tstayontopreleased {
public:
    // Records the current stay-on-top state before turning it off.
    explicit tstayontopreleased(Tmainform& mainform)
        : mainform_(mainform), was_(mainform.stayontop()) {
        mainform_.setstayontop(false);
    }
    // Restoring in the destructor brings the state back at scope end, even when the chooser call
    // throws.
    ~tstayontopreleased() { mainform_.setstayontop(was_); }
    // A copy would restore the recorded state a second time, so copying is deleted.
    tstayontopreleased(const tstayontopreleased&) = delete;
    tstayontopreleased& operator=(const tstayontopreleased&) = delete;

private:
    Tmainform& mainform_;
    bool was_;
};

// The label has no parent here; the layout it is added to takes ownership.
QLabel* explanation(const QString& text) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    return label;
}

// Shows one of two fixed status texts, in red when nothing was found.
void setstatus(QLabel* label, bool found) {
    label->setText(found ? QStringLiteral("検知・接続済み") : QStringLiteral("検知不能"));
    label->setStyleSheet(found ? QStringLiteral("color: black") : QStringLiteral("color: red"));
}

} // namespace

// Answers 0 for text that is not a whole number, is negative, or is too large for a byte count in
// 32 bits. Surrounding spaces are trimmed first. E.g. "12" gives 12288, while "3000000" gives 0
// because the limit is 2147483647 / 1024 = 2097151 kilobytes.
std::int32_t Tpropertywizardform::kilobytestobytes(const QString& text) {
    bool ok = false;
    const long long kilobytes = text.trimmed().toLongLong(&ok);
    // The limit is checked before the multiplication, so the product always fits in 32 bits.
    if (!ok || kilobytes < 0 || kilobytes > std::numeric_limits<std::int32_t>::max() / 1024)
        return 0;
    return static_cast<std::int32_t>(kilobytes * 1024);
}

void Tpropertywizardform::addtextpage(const QString& caption, const QString& text) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    // Stretch factor 1 lets the label take the page's spare height.
    layout->addWidget(explanation(text), 1);
    addpage(caption, page);
}

// A page of an explanation above a form of controls; answers the form's holder.
QWidget* Tpropertywizardform::addcontrolpage(const QString& caption, const QString& text) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(explanation(text));
    auto* controls = new QWidget;
    // The QFormLayout installs itself on `controls`; callers reach it later through
    // controls->layout().
    new QFormLayout(controls);
    layout->addWidget(controls);
    // The stretch keeps the explanation and the form at the top of the page.
    layout->addStretch(1);
    addpage(caption, page);
    return controls;
}

Tpropertywizardform::Tpropertywizardform(Tmainform& mainform, QWidget* parent)
    : twizardframe(QStringLiteral("プロパティウィザード - Property Wizard"),
                   QStringLiteral("Property: "), "profile_propertywizardform", 0,
                   tlastpagerange::clamptolast, parent),
      mainform_(mainform) {
    // These references only preselect controls. The callbacks capture `this` and reach the same
    // objects through mainform_, because the locals end with the constructor.
    tinternalgv& decoder = mainform_.decoder();
    twallpapercontroler& controller = mainform_.controller();
    tgaugepanel& gauge = mainform_.gauge();
    // Every holder passed here comes from addcontrolpage, so its layout is always a QFormLayout.
    auto form = [](QWidget* controls) { return static_cast<QFormLayout*>(controls->layout()); };
    // Maps a bool setting to a two-choice box's index; in every such box the second choice is the
    // "on" one.
    auto bit = [](bool value) { return value ? 1 : 0; };

    addtextpage("導入", "プロパティウィザードへようこそ。\n\n"
                        "ここでは壁紙の切り替えに関わるすべての設定を変更できます。"
                        "変更はその場で反映され、ウィザードを閉じたときに保存されます。");
    addtextpage("概要",
                "「次へ」と「戻る」でページを移ります（Ctrl+Tab / Ctrl+Shift+Tab でも移れます）。"
                "上のリストからページを直接選ぶこともできます。\n\n"
                "設定を終えたら「閉じる」を押してください。");

    {
        QWidget* controls = addcontrolpage(
            "デコーダの状態", "壁紙の読み込みに使うデコーダが使える状態かどうかを表示します。");
        // Kept as members so that refreshdecoderstatus can fill them whenever the page is shown.
        susiestatus_ = new QLabel;
        susiestatus_->setObjectName("susiestatus");
        pluginlist_ = new QListWidget;
        pluginlist_->setObjectName("pluginlist");
        pluginlist_->setMaximumHeight(90);
        gvstatus_ = new QLabel;
        gvstatus_->setObjectName("gvstatus");
        form(controls)->addRow("Susieプラグイン:", susiestatus_);
        form(controls)->addRow(pluginlist_);
        form(controls)->addRow("GV:", gvstatus_);
    }
    addtextpage("デコーダの概念",
                "BMP は内蔵のローダで読み込みます。そのほかの形式は Susie プラグイン"
                "（*.spi）か外部ビューア GV で読み込みます。アーカイブの中の画像は"
                "アーカイブ用のプラグインで取り出してから読み込みます。");
    {
        QWidget* controls =
            addcontrolpage("GVパスの指定", "GV の実行ファイルの場所を指定してください。"
                                           "指定しない場合、GV は使われません。");
        gvpath_ = new QLineEdit(QString::fromStdString(decoder.gv().path()));
        gvpath_->setObjectName("gvpathedit");
        auto* browse = new QPushButton(QStringLiteral("参照(&B)"));
        browse->setObjectName("gvbrowsebutton");
        // Not auto-default, so the button does not become the one that Enter presses when it has
        // focus.
        browse->setAutoDefault(false);
        auto* row = new QHBoxLayout;
        row->addWidget(gvpath_, 1);
        row->addWidget(browse);
        form(controls)->addRow(row);
        // Each keystroke stores the path in the decoder and then reloads the file list's extension
        // filter from the decoder, so the filter matches the new path at once.
        connect(gvpath_, &QLineEdit::textChanged, this, [this](const QString& text) {
            const std::string path = text.toStdString();
            mainform_.decoder().setgvpath(path);
            mainform_.filelist().extensionfilter = mainform_.decoder().extensions();
            // Typing passes through names that are not programs; the user is told, not stopped.
            setstatustext(path.empty() || isprogram(path)
                              ? QString()
                              : QStringLiteral("GVのパスが実行ファイルを指していません。"));
        });
        // browsegv sets gvpath_'s text, so a chosen path reaches the decoder through the handler
        // above.
        connect(browse, &QPushButton::clicked, this, [this] { browsegv(); });
    }
    addtextpage(
        "GV使用に関する注意点",
        "GV は別のプログラムとして起動され、画像を読み込むたびに操作されます。"
        "読み込みには時間がかかることがあります。GV の画面を表示しない設定をおすすめします。");
    {
        QWidget* controls = addcontrolpage(
            "GV優先", "「GVのみ使用する」を選ぶと、BMP 以外のすべての画像を GV で読み込みます。"
                      "GV が見つからないときは選べません。");
        // Choosing "GV only" while the decoder reports GV as unavailable puts the box back on the
        // standard choice and shows why; the decoder is then given false.
        usegvonly_ = choicebox("usegvonlycombo", {"スタンダード", "GVのみ使用する"},
                               bit(decoder.UseGVOnly()), [this](int index) {
                                   const bool gvonly =
                                       index == 1 && mainform_.decoder().gv().available();
                                   if (index == 1 && !gvonly) {
                                       usegvonly_->setCurrentIndex(0);
                                       setstatustext(QStringLiteral("GVが見つかりません。"));
                                   }
                                   mainform_.decoder().setUseGVOnly(gvonly);
                               });
        form(controls)->addRow("デコーダ:", usegvonly_);
    }
    {
        QWidget* controls = addcontrolpage(
            "GV表示／非表示", "画像を読み込むときに GV の画面を表示するかどうかです。");
        // The visibility is passed to the GV object at once at each change.
        form(controls)->addRow("GV:", choicebox("gvvisiblecombo", {"不可視", "可視"},
                                                bit(decoder.gv().visible()), [this](int index) {
                                                    mainform_.decoder().gv().setvisible(index == 1);
                                                }));
    }
    {
        QWidget* controls =
            addcontrolpage("Susieプラグインの常駐",
                           "常駐させると読み込みが速くなりますが、そのぶんメモリを使います。"
                           "非常駐にすると、読み込むたびにプラグインをロードし直します。");
        // Plugin residency is switched in the decoder at each change.
        form(controls)->addRow(
            "プラグイン:",
            choicebox("stationingcombo", {"非常駐", "常駐"}, bit(decoder.StationingPlugin()),
                      [this](int index) { mainform_.decoder().setStationingPlugin(index == 1); }));
    }
    addtextpage("壁紙登録の概要",
                "壁紙にする画像は、ディレクトリを登録して指定します。登録したディレクトリの"
                "下にあるすべての画像と、アーカイブの中の画像が壁紙の候補になります。");
    {
        QWidget* controls =
            addcontrolpage("壁紙ディレクトリ", "「参照」で壁紙のあるディレクトリを選んでください。"
                                               "その下のディレクトリもすべて登録されます。");
        directories_ = new QListWidget;
        directories_->setObjectName("directorylist");
        directories_->setMaximumHeight(90);
        auto* browse = new QPushButton(QStringLiteral("参照(&B)"));
        browse->setObjectName("directorybrowsebutton");
        browse->setAutoDefault(false);
        form(controls)->addRow(directories_);
        form(controls)->addRow(browse);
        connect(browse, &QPushButton::clicked, this, [this] { registerdirectorytree(); });
        // Fills the list from the main form's directory list now; registerdirectorytree fills it
        // again after each registration.
        refreshdirectories();
    }
    {
        QWidget* controls = addcontrolpage("除外されるディレクトリ名",
                                           "この名前のディレクトリは壁紙を探すときに飛ばします。"
                                           "「,」で区切って24個まで指定できます。");
        QStringList names;
        // The stored names are shown joined by commas; the destructor splits the edited text back
        // into names.
        for (const std::string& name : mainform_.invaliddirectorynames)
            names << QString::fromStdString(name);
        invalidnames_ = new QLineEdit(names.join(QLatin1Char(',')));
        invalidnames_->setObjectName("invalidnamesedit");
        form(controls)->addRow("名前:", invalidnames_);
    }
    {
        QWidget* controls =
            addcontrolpage("最小ファイルサイズ指定",
                           "これより小さいファイルは壁紙の候補にしません（0 で制限なし）。"
                           "次にリストを再構築したときから有効になります。");
        // Shown in kilobytes; each edit stores the text times 1024, or 0 for any text that
        // kilobytestobytes rejects.
        auto* size = new QLineEdit(QString::number(mainform_.minimumfilesize / 1024));
        size->setObjectName("minimumsizeedit");
        auto* row = new QHBoxLayout;
        row->addWidget(size, 1);
        row->addWidget(new QLabel(QStringLiteral("KB")));
        form(controls)->addRow("最小サイズ:", row);
        connect(size, &QLineEdit::textChanged, this, [this](const QString& text) {
            mainform_.minimumfilesize = kilobytestobytes(text);
        });
    }
    {
        QWidget* controls =
            addcontrolpage("タイマチェンジ間隔", "壁紙を自動で切り替える間隔です。時計の区切り"
                                                 "（毎正時など）に合わせて切り替わります。");
        // A stored interval that is not one of the choices preselects the one-hour entry. The
        // chosen index indexes intervals directly, so the caption list must stay in step with
        // intervals.
        const auto shown =
            std::find(intervals.begin(), intervals.end(), mainform_.timerchangeinterval);
        const int current =
            shown == intervals.end() ? onehour : static_cast<int>(shown - intervals.begin());
        form(controls)->addRow(
            "間隔:",
            choicebox("intervalcombo",
                      {"1分ごと（60回／時間）", "4分ごと（15回／時間）", "5分ごと（12回／時間）",
                       "6分ごと（10回／時間）", "10分ごと（6回／時間）", "15分ごと（4回／時間）",
                       "20分ごと（3回／時間）", "30分ごと（2回／時間）", "1時間ごと", "2時間ごと",
                       "3時間ごと", "6時間ごと", "12時間ごと"},
                      current, [this](int index) {
                          mainform_.timerchangeinterval =
                              intervals[static_cast<std::size_t>(index)];
                      }));
    }
    {
        QWidget* controls = addcontrolpage("壁紙選定法の選択",
                                           "次の壁紙をランダムに選ぶか、リストの順に選ぶかです。");
        // The callback does nothing; the destructor reads this box's index and stores it. A stored
        // type outside 0..1 is shown clamped into that range.
        selection_ =
            choicebox("selectioncombo", {"ランダム", "シーケンシャル"},
                      std::clamp(mainform_.filelist().getfilenametype(), 0, 1), [](int) {});
        form(controls)->addRow("選び方:", selection_);
    }
    {
        QWidget* controls =
            addcontrolpage("オートセンタリング", "画面より小さい壁紙を画面の中央に置きます。");
        // Auto-centering is written to the controller at each change.
        form(controls)->addRow(
            "センタリング:",
            choicebox("autocenteringcombo", {"しない", "する"}, bit(controller.autocentering),
                      [this](int index) { mainform_.controller().autocentering = index == 1; }));
    }
    {
        QWidget* controls = addcontrolpage(
            "フォースオートアジャスト",
            "壁紙ごとの設定にかかわらず、すべての壁紙を画面の大きさに合わせて拡大・縮小します。");
        form(controls)->addRow("アジャスト:",
                               choicebox("forceautoadjustcombo", {"使用しない", "使用する"},
                                         bit(controller.forceautoadjust), [this](int index) {
                                             mainform_.controller().forceautoadjust = index == 1;
                                             // The menu also carries a force-auto-adjust check
                                             // item, so it is refreshed to follow the new value.
                                             mainform_.refreshmenu();
                                         }));
    }
    {
        QWidget* controls = addcontrolpage(
            "バーチャルオリジンコントロールの設定",
            "複数の画面にまたがるデスクトップで、壁紙の原点を画面の左上に合わせます。"
            "次回の起動時には「使用する」に戻ります。");
        form(controls)->addRow(
            "原点の制御:", choicebox("virtualorigincombo", {"使用しない", "使用する"},
                                     bit(controller.virtualorigincontrol), [this](int index) {
                                         mainform_.controller().virtualorigincontrol = index == 1;
                                     }));
    }
    {
        QWidget* controls = addcontrolpage(
            "ブリットモード",
            "壁紙を縮小するときの方法です。「輪郭線重視」は細い線が消えにくくなります。");
        form(controls)->addRow("縮小方法:",
                               choicebox("blitmodecombo", {"通常", "輪郭線重視"},
                                         decoder.stretchmode() == tinternalgv::blackonwhite ? 1 : 0,
                                         [this](int index) {
                                             mainform_.decoder().setstretchmode(
                                                 index == 1 ? tinternalgv::blackonwhite
                                                            : tinternalgv::colouroncolour);
                                         }));
    }
    {
        QWidget* controls = addcontrolpage(
            "COMポートチェック", "通信ポートが使用中のあいだ、壁紙の自動切り替えを止めます。");
        form(controls)->addRow(
            "チェック:",
            choicebox("comportcheckcombo", {"しない", "する"}, bit(mainform_.checkcomport),
                      [this](int index) { mainform_.checkcomport = index == 1; }));
        // Ports 1 to 4 map to indexes 0 to 3. A stored port outside that range preselects port 1,
        // but the stored value stays until the box is changed.
        const int port = mainform_.targetcomport >= 1 && mainform_.targetcomport <= 4
                             ? mainform_.targetcomport - 1
                             : 0;
        form(controls)->addRow(
            "ポート:", choicebox("comportcombo", {"1", "2", "3", "4"}, port,
                                 [this](int index) { mainform_.targetcomport = index + 1; }));
    }
    {
        QWidget* controls = addcontrolpage(
            "WINOA386チェック",
            "DOS 窓（端末エミュレータ）が開いているあいだ、壁紙の自動切り替えを止めます。");
        form(controls)->addRow(
            "チェック:",
            choicebox("winoa386combo", {"しない", "する"}, bit(mainform_.checkwinoa386),
                      [this](int index) { mainform_.checkwinoa386 = index == 1; }));
    }
    {
        QWidget* controls = addcontrolpage(
            "透過処理",
            "ゲージの背景と文字を透過させるかどうかです。メニューのチェックも連動します。");
        form(controls)->addRow("背景:",
                               choicebox("backgroundcombo", {"実体", "透過"},
                                         bit(gauge.TransparentBackground()), [this](int index) {
                                             mainform_.gauge().setTransparentBackground(index == 1);
                                             // Each transparency change refreshes the menu so that
                                             // its check items follow the gauge.
                                             mainform_.refreshmenu();
                                         }));
        form(controls)->addRow(
            "透過の深さ:",
            choicebox("depthcombo", {"100%透過", "50%透過"},
                      bit(gauge.TransparentBackgroundHalftone()), [this](int index) {
                          mainform_.gauge().setTransparentBackgroundHalftone(index == 1);
                          mainform_.refreshmenu();
                      }));
        form(controls)->addRow("文字:",
                               choicebox("foregroundcombo", {"実体", "透過"},
                                         bit(gauge.TransparentForeground()), [this](int index) {
                                             mainform_.gauge().setTransparentForeground(index == 1);
                                             mainform_.refreshmenu();
                                         }));
    }
    {
        QWidget* controls = addcontrolpage("起動／終了時オペレーション",
                                           "起動したときと終了するときの壁紙の扱いです。");
        // Index 1 means resuming the last wallpaper at start, matching bit(resumewallpaperonboot).
        form(controls)->addRow(
            "起動時:",
            choicebox("bootcombo",
                      {"ランダムチェンジする", "前回終了時の壁紙に戻す（リジュームする）"},
                      bit(mainform_.resumewallpaperonboot),
                      [this](int index) { mainform_.resumewallpaperonboot = index == 1; }));
        form(controls)->addRow(
            "終了時:", choicebox("terminatecombo", {"何もしない", "デフォルトの壁紙に戻す"},
                                 bit(mainform_.defaultingwallpaperonterminate), [this](int index) {
                                     mainform_.defaultingwallpaperonterminate = index == 1;
                                 }));
    }
    {
        QWidget* controls =
            addcontrolpage("壁紙クリア動作の選択", "「壁紙クリア」を選んだときの動作です。");
        // Only a clearmode of 1 preselects the second choice; every other value shows the first,
        // and the chosen index is written back as it is, 0 or 1.
        form(controls)->addRow("クリア:",
                               choicebox("clearmodecombo", {"単にクリア", "デフォルトの壁紙に戻す"},
                                         mainform_.clearmode == 1 ? 1 : 0,
                                         [this](int index) { mainform_.clearmode = index; }));
    }
    {
        QWidget* controls =
            addcontrolpage("エフェクト", "ゲージにインターレース（走査線）の効果をかけます。");
        // The interlace effect is switched on the gauge at each change.
        form(controls)->addRow(
            "インターレース:",
            choicebox("effectcombo", {"なし", "あり"}, bit(gauge.Interlace()),
                      [this](int index) { mainform_.gauge().setInterlace(index == 1); }));
    }

    // Index 2 is the decoder status page, the third page added above; it is refreshed each time it
    // becomes current, so its status follows a GV path typed a moment earlier.
    OnPageChanged = [this](int index) {
        if (index == 2)
            refreshdecoderstatus();
    };
    // Called after every page exists, so the reopened page can be any of them.
    openlastpage();

    // The size is at least 449 x 319 and grows to the size hint when the pages need more; the
    // result is then fixed.
    setFixedSize(QSize(449, 319).expandedTo(sizeHint()));
    // Without a primary screen, the wizard keeps its default position.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

Tpropertywizardform::~Tpropertywizardform() {
    std::vector<std::string> names;
    const std::string text = invalidnames_->text().toStdString();
    // An empty text stores no names; otherwise empty fields, such as those between two adjacent
    // separators, are dropped.
    if (!text.empty())
        for (std::string_view name : splitfields(text))
            if (!name.empty())
                names.emplace_back(name);
    mainform_.invaliddirectorynames = std::move(names);
    // The selection method is written only here, not at each change of its box.
    mainform_.filelist().setgetfilenametype(selection_->currentIndex());
    // Every setting, including those the callbacks changed live, is saved once as the wizard goes
    // away.
    mainform_.SaveSettings();
}

void Tpropertywizardform::refreshdecoderstatus() {
    tinternalgv& decoder = mainform_.decoder();
    // The status counts only these descriptions; susieax's lines are listed only when at least one
    // of these exists.
    const auto& images = decoder.susie().descriptions();
    const bool found = !images.empty();
    setstatus(susiestatus_, found);
    pluginlist_->clear();
    if (found) {
        for (const std::string& line : images)
            pluginlist_->addItem(QString::fromStdString(line));
        for (const std::string& line : decoder.susieax().descriptions())
            pluginlist_->addItem(QString::fromStdString(line));
        // Selects the first line so that the list shows a current row.
        pluginlist_->setCurrentRow(0);
    }
    setstatus(gvstatus_, decoder.gv().available());
}

void Tpropertywizardform::browsegv() {
    std::optional<std::string> chosen;
    {
        // The release is scoped to the chooser alone, so stay-on-top is back before the message
        // box below appears.
        tstayontopreleased released(mainform_);
        chosen = choosefile(this, QStringLiteral("GV実行ファイル(gv.exe) (*)"), true);
    }
    if (!chosen)
        return;
    // A chosen file that is not a program is refused with a message, and the path edit stays as it
    // was.
    if (!isprogram(*chosen)) {
        showmessagebox("'" + *chosen + "' は実行できるファイルではありません。", "失敗 - Failure",
                       tmessageboxicon::information);
        return;
    }
    // Setting the text fires textChanged, which stores the path in the decoder.
    gvpath_->setText(QString::fromStdString(*chosen));
}

void Tpropertywizardform::registerdirectorytree() {
    // The release spans the whole registration, including the rebuild and the wallpaper changes.
    tstayontopreleased released(mainform_);
    const std::optional<std::string> directory =
        choosedirectory(this, QStringLiteral("壁紙ﾃﾞｨﾚｸﾄﾘを指定して下さい。"));
    // A cancelled chooser or an empty answer changes nothing.
    if (!directory || directory->empty())
        return;
    // Read before registering, because the rebuild below can fill the master list.
    const bool wasempty = mainform_.filelist().master().empty();
    mainform_.registerdirectory(*directory);
    mainform_.rebuildlist();
    // On an empty system both the current and the past picture are to be filled.
    if (wasempty) {
        mainform_.changewallpaper();
        mainform_.changewallpaper();
    }
    // Shows the directory list again, now including the new directory.
    refreshdirectories();
}

void Tpropertywizardform::refreshdirectories() {
    directories_->clear();
    for (const std::string& directory : mainform_.directorylist)
        directories_->addItem(QString::fromStdString(directory));
}
