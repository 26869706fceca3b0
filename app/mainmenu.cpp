/*
 * Builds the window's popup menu from one constant table, walking the rows once and in order. Each
 * row becomes a QAction in the current target menu, a separator, or the start or end of a submenu.
 * Each action is also added to the window. Its name goes into a map for lookup and into a list
 * that keeps table order. action() looks a name up in the map and throws on an unknown name.
 */
#include "app/mainmenu.h"

#include <QAction>
#include <QKeySequence>
#include <QWidget>

#include <stdexcept>

namespace {

// One row of the menu. A row with a submenu caption starts a submenu that holds the rows up to
// the next row whose `endsubmenu` is set; a row named "-" is a separator.
struct titem {
    const char* name;
    const char* caption;
    // Null means the item gets no shortcut; otherwise the text is a portable key sequence such as
    // "Ctrl+U".
    const char* shortcut = nullptr;
    bool checkable = false;
    const char* submenu = nullptr; // opens this submenu before the item
    bool endsubmenu = false;       // closes the submenu after the item
};

// Rows are read in order, so a submenu caption goes on the first row of its group and `endsubmenu`
// on the last row that belongs inside it.
constexpr titem items[] = {
    {"rebuild", "グローバルファイルリスト再構築(&U)"},
    {"optimizecache", "キャッシュ最適化(&P)"},
    {"-", nullptr},
    {"redisplay", "再表示(&U)", "Ctrl+U", false, "壁紙制御(&X)"},
    {"clear", "壁紙クリア(&K)", "Ctrl+K"},
    {"-", nullptr},
    {"pause", "タイマを一時停止(&P)", "Ctrl+P", true},
    {"change", "壁紙チェンジ(&X)", "Ctrl+X"},
    {"previous", "一つ前の壁紙に戻す(&J)", "Ctrl+J"},
    {"-", nullptr},
    {"deletecurrent", "現在の壁紙を消去する(&G)", nullptr, false, nullptr, true},
    {"desktopblack", "デスクトップを黒に(&B)", nullptr, false, "デスクトップカラー制御(&C)"},
    {"desktopstandard", "デスクトップをスタンダードカラーに(&S)", nullptr, false, nullptr, true},
    {"unloadplugins", "Susie Plug-inアンロード(&O)"},
    {"-", nullptr},
    {"wallpaperview", "壁紙を最前面に表示(&Y)", "Ctrl+Y"},
    {"forceautoadjust", "フォースオートアジャスト(&F)", nullptr, true},
    {"-", nullptr},
    {"properties", "プロパティ(&R)...", "Ctrl+R"},
    {"wallpaperproperties", "壁紙のプロパティ(&W)...", "Ctrl+W"},
    {"defaultproperties", "壁紙のデフォルトプロパティ(&B)", "Ctrl+B"},
    {"explorer", "ディレクトリエクスプローラ(&M)...", "Ctrl+M"},
    {"events", "イベント(&E)...", "Ctrl+E"},
    {"-", nullptr},
    {"hide", "隠す／最小化(&I)", nullptr, true},
    {"stayontop", "常に手前に表示(&T)", nullptr, true},
    {"lockmove", "ウインドウ移動をロック(&L)", nullptr, true},
    {"aligntop", "画面上端(&T)", nullptr, false, "位置合わせ(&D)"},
    {"alignbottom", "画面下端(&B)"},
    {"alignleft", "画面左端(&L)"},
    {"alignright", "画面右端(&R)", nullptr, false, nullptr, true},
    {"defaultsize", "全ゲージをデフォルトサイズに戻す(&Z)"},
    {"-", nullptr},
    {"backpanel", "バックパネル透過(&A)", nullptr, true},
    {"foreground", "フォアグラウンド透過(&O)", nullptr, true},
    {"halftone", "ハーフトーン(&N)", nullptr, true},
    {"-", nullptr},
    {"help", "ヘルプ(&H)..."},
    {"about", "バージョン情報(&V)..."},
    {"-", nullptr},
    {"quit", "終了(&Q)..."},
};

} // namespace

tmainmenu::tmainmenu(QWidget* window) : menu_(std::make_unique<QMenu>(window)) {
    // The menu that rows are added to; it switches to a submenu when a row opens one and back to
    // the top menu when a row closes it.
    QMenu* target = menu_.get();
    for (const titem& item : items) {
        // Submenus are always added to the top menu, so they nest only one level deep; the submenu
        // opens before the row's own action is added, so that row is the submenu's first entry.
        if (item.submenu)
            target = menu_->addMenu(QString::fromUtf8(item.submenu));
        // Separator rows get no action, no map entry and no name; the `continue` also skips the
        // end-of-submenu check below, so a separator row never closes a submenu.
        if (std::string_view(item.name) == "-") {
            target->addSeparator();
            continue;
        }
        QAction* action = target->addAction(QString::fromUtf8(item.caption));
        action->setObjectName(QString::fromUtf8(item.name));
        action->setCheckable(item.checkable);
        if (item.shortcut) {
            action->setShortcut(QKeySequence(QString::fromUtf8(item.shortcut)));
            // WindowShortcut lets the key fire whenever the window is active, not only while the
            // menu is open.
            action->setShortcutContext(Qt::WindowShortcut);
        }
        window->addAction(action);
        // On a duplicate name, emplace keeps the first action, so only the first such row could be
        // found by name, while names_ would list the name twice.
        actions_.emplace(item.name, action);
        names_.emplace_back(item.name);
        // The submenu closes after the row's action is added, so the marked row is the last entry
        // inside it.
        if (item.endsubmenu)
            target = menu_.get();
    }
    // Nothing in the program enables the cache optimisation.
    action("optimizecache")->setEnabled(false);
}

QAction* tmainmenu::action(std::string_view name) const {
    // The map's comparator is transparent, so the string_view is compared without building a
    // std::string.
    auto found = actions_.find(name);
    // An unknown name throws instead of answering null, so a misspelt name fails at its first
    // lookup, including the one at the end of the constructor.
    if (found == actions_.end())
        throw std::out_of_range("no menu item " + std::string(name));
    return found->second;
}
