/*
 * A directory explorer window: the registered wallpaper folders form a tree on the left, and the
 * pictures and archive members of the selected folder form a list on the right. One model feeds
 * both the icon view and the details view. Selecting a tree node runs listdirectory, which
 * rebuilds the model and starts a timer-driven maker (makertick, visit) that fills in thumbnails
 * and captions row by row, decoding at most one picture per tick. The listing_ counter cancels a
 * maker pass that a newer listing has replaced, and makerbusy_ with closerequested_ holds a close
 * until the current tick ends. execute runs open and then a local event loop that closing quits;
 * the destructor saves settings, restores the decoder's stationing and re-enables the main window.
 */
#include "app/directorylistform.h"

#include "app/folderentries.h"
#include "app/mainform.h"

#include "common/gaugepanel.h"
#include "common/separater.h"
#include "common/simpletreeview.h"
#include "engine/globalfilelist.h"
#include "engine/internalgv.h"
#include "engine/messagebox.h"
#include "engine/wallpapercontroler.h"
#include "engine/wallpaperprofiler.h"
#include "platform/recyclebin.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStackedWidget>
#include <QStatusBar>
#include <QThread>
#include <QTreeView>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <unordered_set>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// The maker's pause in milliseconds after a tick that decoded; the priority menu picks one of
// these two, and readsettings falls back to the high one.
constexpr int lowpriorityinterval = 200;
constexpr int highpriorityinterval = 33;
// Height of the header frames; the layout puts each header headerheight+2 pixels above the top of
// the tree and the list.
constexpr int headerheight = 18;
// How long one tick of the thumbnail maker may go on with thumbnails taken from the cache.
constexpr int tickbudget = 8;

// The explicit length means the view does not need a terminating null.
QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Lowers byte by byte through unsigned char, so bytes above 127 never reach tolower as negative
// values. Extensions are compared in this form.
std::string lowercase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The images the explorer draws for itself: a framed picture glyph, folders for the tree, and
// the two thumbnail placeholders.
QPixmap picture16() {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(QColor(64, 64, 64));
    painter.setBrush(QColor(200, 230, 255));
    painter.drawRect(1, 2, 13, 11);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(40, 140, 60));
    painter.drawPolygon(QPolygon({QPoint(2, 12), QPoint(7, 6), QPoint(13, 12)}));
    painter.setBrush(QColor(240, 200, 0));
    painter.drawEllipse(9, 4, 3, 3);
    return pixmap;
}

// With cross set, a red X is drawn over the folder; buildtree gives the image at index 3, a
// crossed folder, to entries that are not existing directories.
QPixmap folder16(QColor colour, bool cross) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(colour.darker(160));
    painter.setBrush(colour);
    painter.drawRect(1, 4, 13, 9);
    painter.drawRect(1, 2, 5, 2);
    if (cross) {
        painter.setPen(QPen(Qt::red, 2));
        painter.drawLine(4, 6, 11, 12);
        painter.drawLine(11, 6, 4, 12);
    }
    return pixmap;
}

QPixmap placeholder(const char* text) {
    // The placeholder has the cache's thumbnail side, so it fills the same cell as a real
    // thumbnail.
    QPixmap pixmap(tthumbnailcache::side, tthumbnailcache::side);
    pixmap.fill(QColor(236, 236, 236));
    QPainter painter(&pixmap);
    painter.setPen(QColor(160, 160, 160));
    painter.drawRect(0, 0, tthumbnailcache::side - 1, tthumbnailcache::side - 1);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, QString::fromUtf8(text));
    return pixmap;
}

// The name of a member line "name,position,timestamp"; the name itself may hold commas.
std::string membername(const std::string& line) {
    // Cuts at the second comma from the end. "x.jpg,3,99" gives "x.jpg". A line with one comma or
    // none is returned whole, because the inner rfind gives npos.
    std::size_t end = line.rfind(',');
    if (end != std::string::npos && end > 0)
        end = line.rfind(',', end - 1);
    return line.substr(0, end);
}

// Sorting by key orders by path and then by archive. A plain file has an empty archive, so its key
// ends in a bare comma.
struct tline {
    std::string key; // path + "," + archive, the order of the list
    std::string path;
    std::string archive;
};

} // namespace

Tdirectorylistform::Tdirectorylistform(Tmainform& mainform)
    : tadvancedform("directorylistform", {}, nullptr, Qt::Window), mainform_(mainform),
      cache_(mainform.decoder(), archiver_, static_cast<std::uintptr_t>(mainform.handle())),
      opendirectorydialog_(this) {
    setObjectName(QStringLiteral("directorylistform"));
    setWindowTitle(QStringLiteral("ディレクトリエクスプローラ - Directory Explorer"));
    resize(417, 255);
    pic_ = picture16();
    nowloadingimage_ = placeholder("Now Loading");
    unknownimage_ = placeholder("?");
    model_.setsmallimage(pic_);
    opendirectorydialog_.Title = "壁紙ディレクトリを指定して下さい。";
    // This is only an initial value; readsettings sets the interval read from the profile.
    threadtimer_.setInterval(threadtimerinterval_);
    connect(&threadtimer_, &QTimer::timeout, this, [this] { makertick(); });
    // Controls come before menus. makemenus ends with refreshmenus, which reads the tree, the list
    // and the actions it has just made.
    makecontrols();
    makemenus();
    Loaded();
}

Tdirectorylistform::~Tdirectorylistform() {
    // The timer stops first, so no maker tick runs while the form is being torn down.
    threadtimer_.stop();
    SaveSettings();
    // Restores the stationing setting that open saved before forcing it on.
    mainform_.decoder().setStationingPlugin(savedstationing_);
    mainform_.setEnabled(true);
    mainform_.mainmenu().setEnabled(true);
}

void Tdirectorylistform::RecordBounds() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen, a 640x480 area is assumed.
    const QRect area = screen ? screen->geometry() : QRect(0, 0, 640, 480);
    // Example: a 1920x1080 screen gives a client size of 1536x720, with left at (1920-1536)/2 =
    // 192.
    defaultbounds.clientwidth = (area.width() / 5) * 4;
    defaultbounds.clientheight = (area.height() / 3) * 2;
    defaultbounds.left = (area.width() - defaultbounds.clientwidth) / 2;
    defaultbounds.top = 76;
}

void Tdirectorylistform::makecontrols() {
    menubar_ = new QMenuBar(this);
    treeheader_ = new QFrame(this);
    listheader_ = new QFrame(this);
    for (QFrame* header : {treeheader_, listheader_})
        header->setFrameStyle(QFrame::Panel | QFrame::Raised);
    treelabel_ = new QLabel(QStringLiteral("ツリー"), treeheader_);
    listlabel_ = new QLabel(QStringLiteral("リスト"), listheader_);
    treelabel_->move(5, 1);

    treeview_ = new tsimpletreeview(this);
    treeview_->setObjectName(QStringLiteral("treeview"));
    treeview_->Images = {QIcon(folder16(QColor(250, 220, 120), false)),
                         QIcon(folder16(QColor(250, 220, 120), false)),
                         QIcon(folder16(QColor(255, 240, 170), false)),
                         QIcon(folder16(QColor(190, 190, 190), true))};
    treeview_->ParentImageIndex = 1;
    treeview_->ParentSelectedIndex = 2;
    treeview_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    treeview_->setContextMenuPolicy(Qt::CustomContextMenu);
    treeview_->resize(192, treeview_->height());
    auto* root = new QTreeWidgetItem(treeview_);
    root->setText(0, QStringLiteral("壁紙"));
    treeview_->setimages(*root, 0, 0);
    // Keys on the tree (Delete, Shift+F10, F2) and mouse presses on its viewport go through
    // eventFilter.
    treeview_->installEventFilter(this);
    treeview_->viewport()->installEventFilter(this);
    connect(treeview_, &QTreeWidget::currentItemChanged, this, [this] {
        // treelock_ is set while buildtree refills the tree and selects the root itself, so those
        // changes start no listing.
        if (!treelock_)
            listdirectory();
    });
    connect(treeview_, &QTreeWidget::customContextMenuRequested, this, [this](QPoint at) {
        refreshmenus();
        treepopup_->popup(treeview_->viewport()->mapToGlobal(at));
    });
    // Collapsing the root folds everything below it; the children have no children of their
    // own, so folding the root is all there is.
    treeview_->setItemsExpandable(true);

    separater_ = new tseparater(this);
    separater_->setKind(0);
    separater_->setReSizeCtrl(treeview_);
    separater_->UpperMgn = 2;
    separater_->LowerMgn = 5;
    // The separator reports its position in form coordinates; subtracting the tree's left edge
    // gives the new tree width.
    separater_->OnEndDrag = [this](int position) { aftersplit(position - treeview_->x()); };

    liststack_ = new QStackedWidget(this);
    listview_ = new QListView(liststack_);
    listview_->setObjectName(QStringLiteral("listview"));
    listview_->setModel(&model_);
    listview_->setUniformItemSizes(true);
    listview_->setLayoutMode(QListView::Batched);
    listview_->setBatchSize(200);
    listview_->setResizeMode(QListView::Adjust);
    listview_->setMovement(QListView::Static);
    listview_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    listview_->setSelectionMode(QAbstractItemView::SingleSelection);
    detailsview_ = new QTreeView(liststack_);
    detailsview_->setObjectName(QStringLiteral("detailsview"));
    detailsview_->setModel(&model_);
    // The details view shares the list view's selection model, so selectedrow and the current row
    // survive a switch between the two.
    detailsview_->setSelectionModel(listview_->selectionModel());
    detailsview_->setRootIsDecorated(false);
    detailsview_->setUniformRowHeights(true);
    detailsview_->setIconSize(QSize(16, 16));
    detailsview_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    detailsview_->setSelectionMode(QAbstractItemView::SingleSelection);
    detailsview_->header()->setStretchLastSection(false);
    liststack_->addWidget(listview_);
    liststack_->addWidget(detailsview_);
    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(listview_),
                                    static_cast<QAbstractItemView*>(detailsview_)}) {
        view->installEventFilter(this);
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(view, &QWidget::customContextMenuRequested, this, [this, view](QPoint at) {
            // Menus are refreshed before popping up, so their enabled states match the current
            // selection.
            refreshmenus();
            listpopup_->popup(view->viewport()->mapToGlobal(at));
        });
        connect(view, &QAbstractItemView::doubleClicked, this, [this] {
            refreshmenus();
            // A double-click sets the wallpaper only when the action is enabled, that is when the
            // selected item's file or archive exists.
            if (action("setwallpaper")->isEnabled())
                setwallpaper();
        });
    }
    connect(listview_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { refreshmenus(); });

    statusbar_ = new QStatusBar(this);
    statusbar_->setSizeGripEnabled(false);
    setAcceptDrops(true);
    // This runs before makemenus has created the actions, and setviewstyle skips refreshmenus
    // until they exist.
    setviewstyle(0);
}

void Tdirectorylistform::makemenus() {
    const auto make = [this](const char* name, const char* text, auto function) {
        auto* item = new QAction(QString::fromUtf8(text), this);
        item->setObjectName(QString::fromLatin1(name));
        connect(item, &QAction::triggered, this, function);
        // The name doubles as the object name and the key that action() looks up; emplace keeps
        // the first action under a repeated name.
        actions_.emplace(name, item);
        return item;
    };
    QMenu* file = menubar_->addMenu(QStringLiteral("ファイル(&F)"));
    file->addAction(make("setwallpaper", "壁紙にする(&E)", [this] { setwallpaper(); }));
    file->addAction(make("delete", "削除(&D)", [this] { deleteitem(); }));
    file->addSeparator();
    file->addAction(make("property", "プロパティ(&R)", [this] { openproperty(); }));
    file->addSeparator();
    file->addAction(make("close", "閉じる(&C)", [this] { close(); }));

    QMenu* directory = menubar_->addMenu(QStringLiteral("ディレクトリ(&D)"));
    directory->addAction(
        make("adddirectory", "壁紙ディレクトリの追加(&A)", [this] { registerdirectory(true); }));
    directory->addAction(make("adddirectoryflat",
                              "壁紙ディレクトリの追加（サブディレクトリサーチなし）(&P)...",
                              [this] { registerdirectory(false); }));
    directory->addAction(
        make("removedirectory", "壁紙ディレクトリの削除(&D)", [this] { removedirectory(); }));
    directory->addAction(
        make("removeall", "全ディレクトリの削除(&E)", [this] { removealldirectories(); }));
    directory->addSeparator();
    // Both directory property actions have empty handlers, and refreshmenus always disables them.
    directory->addAction(make("directoryproperty", "プロパティ(&R)", [] {}));

    QMenu* view = menubar_->addMenu(QStringLiteral("表示(&V)"));
    auto* styles = new QActionGroup(this);
    const char* const stylenames[] = {"large", "small", "list", "details"};
    const char* const styletexts[] = {"サムネイル(&G)", "小さいアイコン(&M)", "一覧(&L)",
                                      "詳細(&D)"};
    // The style index follows the order of stylenames: 0 thumbnails, 1 small icons, 2 list, 3
    // details. It is also what setviewstyle and the profile's viewstyle use.
    for (int style = 0; style < 4; ++style) {
        QAction* item =
            make(stylenames[style], styletexts[style], [this, style] { setviewstyle(style); });
        item->setCheckable(true);
        styles->addAction(item);
        view->addAction(item);
    }
    view->addSeparator();
    QAction* thumbnails =
        make("thumbnails", "サムネイルを表示(&E)", [this] { setthumbnailing(!thumbnailing_); });
    thumbnails->setCheckable(true);
    view->addAction(thumbnails);
    view->addAction(
        make("clearcache", "サムネイルキャッシュをクリア(&C)", [this] { clearcache(); }));
    QMenu* priority = view->addMenu(QStringLiteral("サムネイルサイドプライオリティ(&P)"));
    auto* priorities = new QActionGroup(this);
    QAction* low = make("lowpriority", "低い(&L)", [this] { setinterval(lowpriorityinterval); });
    QAction* high = make("highpriority", "高い(&H)", [this] { setinterval(highpriorityinterval); });
    for (QAction* item : {low, high}) {
        item->setCheckable(true);
        priorities->addAction(item);
        priority->addAction(item);
    }
    view->addSeparator();
    QAction* refreshing = make("refresh", "最新の情報に更新(&R)", [this] { refresh(); });
    refreshing->setShortcut(QKeySequence(Qt::Key_F5));
    // The shortcut fires while focus is anywhere in the explorer; addAction on the form makes it
    // work with no menu open. In the list views, eventFilter takes F5 first.
    refreshing->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    view->addAction(refreshing);
    addAction(refreshing);

    listpopup_ = new QMenu(this);
    for (const char* name : {"setwallpaper", "delete", "property"})
        listpopup_->addAction(action(name));
    // Puts the separator right above Property in the list popup.
    listpopup_->insertSeparator(action("property"));
    listpopup_->addSeparator();
    for (const char* name : {"large", "small", "list", "details"})
        listpopup_->addAction(action(name));
    listpopup_->addSeparator();
    listpopup_->addAction(action("refresh"));

    treepopup_ = new QMenu(this);
    treepopup_->addAction(make("treeadddirectory", "壁紙ディレクトリの追加(&A)...",
                               [this] { registerdirectory(true); }));
    treepopup_->addAction(make("treeadddirectoryflat",
                               "壁紙ディレクトリの追加（サブディレクトリサーチなし）(&P)...",
                               [this] { registerdirectory(false); }));
    treepopup_->addAction(
        make("treeremovedirectory", "壁紙ディレクトリの削除(&D)", [this] { removedirectory(); }));
    treepopup_->addAction(
        make("treeremoveall", "全ディレクトリの削除(&E)", [this] { removealldirectories(); }));
    treepopup_->addSeparator();
    treepopup_->addAction(make("treedirectoryproperty", "プロパティ(&R)...", [] {}));

    for (QMenu* menu : {file, directory, view, listpopup_, treepopup_})
        connect(menu, &QMenu::aboutToShow, this, [this] { refreshmenus(); });
    refreshmenus();
}

// Returns nullptr for an unknown name. refreshmenus and other callers use the result at once, so
// they pass only names that makemenus registered.
QAction* Tdirectorylistform::action(std::string_view name) const {
    auto found = actions_.find(name);
    return found == actions_.end() ? nullptr : found->second;
}

void Tdirectorylistform::refreshmenus() {
    const bool usable = fileitemusable();
    for (const char* name : {"setwallpaper", "delete", "property"})
        action(name)->setEnabled(usable);
    const QTreeWidgetItem* current = treeview_->currentItem();
    // Only a top-level folder, never the root itself, can be removed.
    const bool child = current && current->parent() == treeview_->root();
    action("removedirectory")->setEnabled(child);
    action("treeremovedirectory")->setEnabled(child);
    action("directoryproperty")->setEnabled(false);
    action("treedirectoryproperty")->setEnabled(false);
    action("thumbnails")->setChecked(thumbnailing_);
    // Any interval other than the low one checks High; an interval of 50 read from the profile
    // shows as High.
    action(threadtimerinterval_ == lowpriorityinterval ? "lowpriority" : "highpriority")
        ->setChecked(true);
    const char* const stylenames[] = {"large", "small", "list", "details"};
    // viewstyle_ indexes stylenames directly, so it must stay within 0..3. readsettings checks the
    // stored value, and the menus pass only 0..3.
    action(stylenames[viewstyle_])->setChecked(true);
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

void Tdirectorylistform::open() {
    mainform_.setbusy(true);
    mainform_.setvaluetext("Now Loading.");
    mainform_.repaint();

    // The plug-ins stay loaded while browsing, instead of being loaded for every picture.
    tinternalgv& decoder = mainform_.decoder();
    // Saved here so that the destructor can restore it.
    savedstationing_ = decoder.StationingPlugin();
    decoder.setStationingPlugin(true);
    // Both plug-in hosts are reloaded while stationing is on, so their plug-ins stay resident for
    // the whole session.
    for (tpluginhost* host : {static_cast<tpluginhost*>(&decoder.susie()),
                              static_cast<tpluginhost*>(&decoder.susieax())}) {
        host->unloadplugins();
        host->loadplugins();
    }

    std::error_code ec;
    fs::create_directories(tthumbnailcache::root().parent_path(), ec);
    // The note about the slow first run appears only when the cache folder has to be created.
    if (!fs::is_directory(tthumbnailcache::root(), ec)) {
        fs::create_directories(tthumbnailcache::root(), ec);
        showmessagebox("サムネイル表示は、初回のみ時間がかかることがあります。",
                       "確認 - confirmation", tmessageboxicon::information);
    }

    // Settings are read before the tree is built, so the stored tree width and view style are
    // already in place.
    readsettings();
    mainform_.gauge().Redraw();
    buildtree();
    refreshmenus();

    const std::string current = mainform_.controller().currentfile;
    QTreeWidgetItem* select = nullptr;
    if (!current.empty())
        select = treeview_->findchild(fs::path(current).parent_path().string());
    treeview_->setCurrentItem(select ? select : treeview_->root());
    show();
    raise();
    activateWindow();
    mainform_.setbusy(false);
    // The main window stays disabled while the explorer is open.
    mainform_.setEnabled(false);
    mainform_.mainmenu().setEnabled(false);
}

void Tdirectorylistform::execute() {
    open();
    // If the window was closed during open, no loop is entered.
    if (closed_)
        return;
    QEventLoop loop;
    // closing reaches the loop through loop_ and quits it, which ends execute.
    loop_ = &loop;
    loop.exec();
    loop_ = nullptr;
}

void Tdirectorylistform::readsettings() {
    thumbnailing_ = profile().readbool("thumbnailing", true);
    threadtimerinterval_ = profile().readinteger("threadtimerinterval", highpriorityinterval);
    // A stored interval below 1 falls back to the high priority.
    if (threadtimerinterval_ < 1)
        threadtimerinterval_ = highpriorityinterval;
    threadtimer_.setInterval(threadtimerinterval_);
    const int width = profile().readinteger("treeviewwidth", 192);
    // The tree width is kept between 16 and the form width minus 32; a 417-pixel form allows at
    // most 385.
    aftersplit(std::clamp(width, 16, std::max(16, this->width() - 32)));
    const int style = profile().readinteger("viewstyle", 0);
    // A stored style outside 0..3 is ignored, and the current style stays.
    if (style >= 0 && style <= 3)
        setviewstyle(style);
}

void Tdirectorylistform::SaveSettings() {
    tadvancedform::SaveSettings();
    // The directory list is taken from the tree only after buildtree has filled it.
    if (treebuilt_)
        treeview_->childrentolist(mainform_.directorylist);
    profile().writebool("thumbnailing", thumbnailing_);
    profile().writeinteger("treeviewwidth", treeview_->width());
    profile().writeinteger("threadtimerinterval", threadtimerinterval_);
    profile().writeinteger("viewstyle", viewstyle_);
    profile().save();
}

void Tdirectorylistform::closeEvent(QCloseEvent* event) {
    // A form that has already closed accepts further close events without running closing again.
    if (closed_) {
        event->accept();
        return;
    }
    // A thumbnail step that let events in finishes first, then the explorer closes.
    if (makerbusy_) {
        // makertick sees closerequested_ after its loop and posts the close once the tick has
        // ended.
        closerequested_ = true;
        event->ignore();
        return;
    }
    closing();
    event->accept();
}

void Tdirectorylistform::closing() {
    // closed_ is set first, so a visit or makertick still on the stack stops at its next check.
    closed_ = true;
    hide();
    threadtimer_.stop();
    mainform_.setbusy(true);
    mainform_.setvaluetext("Now Unloading.");
    mainform_.repaint();
    // The cache is packed before a rebuild runs.
    cache_.pack();
    if (rebuildonclose_)
        mainform_.action("rebuild")->trigger();
    mainform_.setbusy(false);
    // Ends the loop that execute is waiting in.
    if (loop_)
        loop_->quit();
}

// ---------------------------------------------------------------------------------------------
// The tree

void Tdirectorylistform::buildtree() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    treelock_ = true;
    treeview_->clearchildren();
    std::error_code ec;
    for (const std::string& directory : mainform_.directorylist) {
        // Existing directories get the default image (-1); others get the crossed folder at index
        // 3 but stay in the list.
        if (fs::is_directory(directory, ec))
            treeview_->addchild(directory, -1);
        else
            treeview_->addchild(directory, 3);
    }
    treeview_->root()->setExpanded(true);
    treeview_->root()->sortChildren(0, Qt::AscendingOrder);
    // The root is selected while treelock_ is still set, so this selection lists nothing.
    treeview_->setCurrentItem(treeview_->root());
    treelock_ = false;
    treebuilt_ = true;
    QApplication::restoreOverrideCursor();
    // The count of files comes from the main form's work list, not from the tree.
    statusbar_->showMessage(
        QString::number(mainform_.filelist().work().size()) + " Files in " +
        QString::number(mainform_.directorylist.size()) + " Directories. " +
        (archiver_.available() ? "Connected Unlha32 Subsystem." : "Unfound Unlha32 Subsystem."));
}

void Tdirectorylistform::registerdirectory(bool wholetree) {
    const bool ontop = mainform_.stayontop();
    // Stay-on-top is lifted while the folder dialog is open and put back after it.
    if (ontop)
        mainform_.setstayontop(false);
    const bool chosen = opendirectorydialog_.Execute();
    if (ontop)
        mainform_.setstayontop(true);
    if (!chosen || opendirectorydialog_.path().empty())
        return;
    update();
    const bool wasempty = mainform_.filelist().master().empty();
    mainform_.registerdirectory(opendirectorydialog_.path(), wholetree);
    mainform_.rebuildlist();
    // When there were no pictures before, a wallpaper is shown from the new directory at once.
    if (wasempty)
        mainform_.changewallpaper();
    buildtree();
    // rebuildlist has just run, so closing has no rebuild left to do, even after an earlier
    // removal.
    rebuildonclose_ = false;
}

void Tdirectorylistform::removedirectory() {
    QTreeWidgetItem* current = treeview_->currentItem();
    // Only a top-level folder is removed; the root and empty selections are ignored.
    if (!current || current->parent() != treeview_->root())
        return;
    delete current;
    // SaveSettings writes the remaining tree children back into the directory list. The file list
    // itself is rebuilt only on close.
    SaveSettings();
    rebuildonclose_ = true;
    refreshmenus();
}

void Tdirectorylistform::removealldirectories() {
    treeview_->clearchildren();
    // The list is cleared as well as the tree, and SaveSettings writes the empty tree back before
    // buildtree redraws it.
    mainform_.directorylist.clear();
    SaveSettings();
    buildtree();
    rebuildonclose_ = true;
}

void Tdirectorylistform::droppaths(const std::vector<std::string>& paths) {
    for (const std::string& path : paths)
        mainform_.openpath(path);
    // The tree is rebuilt so that it shows what the main form registered from the drop.
    buildtree();
}

// ---------------------------------------------------------------------------------------------
// The list

void Tdirectorylistform::listdirectory() {
    QTreeWidgetItem* node = treeview_->currentItem();
    const bool isroot = !node || node == treeview_->root();
    if (isroot)
        makerbusy_ = false;
    // Waits up to 300 times 100 ms, 30 seconds, for a running archiver before the list is
    // replaced.
    for (int waited = 0; cache_.archiverrunning() && waited < 300; ++waited)
        QThread::msleep(100);

    // A tick or visit still running compares its saved copy of listing_ with this one and gives up
    // once they differ.
    ++listing_;
    threadtimer_.stop();
    setUpdatesEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Column widths start again from 0 and grow with the new content; the title column grows
    // later, as visit fills in captions.
    std::fill(std::begin(columnwidths_), std::end(columnwidths_), 0);
    nextthumbnail_ = 0;
    workbitmap_.assignnull();

    std::vector<tpicturelistmodel::titem> items;
    const std::string directory = node ? node->text(0).toStdString() : std::string();
    std::error_code ec;
    // Only an existing directory is read, so the root or a missing folder gives an empty list.
    if (!isroot && fs::is_directory(directory, ec)) {
        std::unordered_set<std::string> extensions;
        // path::extension keeps the dot, so only set entries in the form ".jpg" can match.
        for (const std::string& extension : mainform_.decoder().extensions())
            extensions.insert(lowercase(extension));
        const std::int64_t minimum = mainform_.minimumfilesize;
        std::vector<std::string> files;
        for (const auto& entry : folderentries(directory)) {
            std::error_code entryerror;
            if (!entry.is_regular_file(entryerror) ||
                !extensions.contains(lowercase(entry.path().extension().string())))
                continue;
            const auto size = entry.file_size(entryerror);
            // With a positive minimum, smaller files are skipped; a file whose size cannot be read
            // is skipped too.
            if (entryerror || (minimum > 0 && static_cast<std::int64_t>(size) < minimum))
                continue;
            files.push_back(entry.path().string());
        }
        cache_.log("{Panorel} - Begin to Make TFL (" +
                   std::to_string(static_cast<std::int64_t>(files.size()) - 1) + " File(s))");

        std::vector<tline> lines;
        tsusieax& archives = mainform_.decoder().susieax();
        // The folder with a trailing separator: "/pics" becomes "/pics/". Member names are joined
        // to it, and the archive path is kept beside them.
        const std::string prefix = (fs::path(directory) / "").string();
        for (const std::string& file : files) {
            if (archives.acceptsarchive(file)) {
                std::vector<std::string> members;
                // Each member of an accepted archive becomes its own line, filtered by the same
                // minimum size.
                archives.listmembers(file, members, minimum);
                for (const std::string& member : members) {
                    const std::string path = prefix + membername(member);
                    lines.push_back({path + "," + file, path, file});
                }
            } else {
                lines.push_back({file + ",", file, {}});
            }
        }
        std::sort(lines.begin(), lines.end(),
                  [](const tline& a, const tline& b) { return a.key < b.key; });

        const QFontMetrics metrics = detailsview_->fontMetrics();
        items.reserve(lines.size());
        for (const tline& line : lines) {
            tpicturelistmodel::titem item{{}, qs(line.path), qs(line.archive)};
            columnwidths_[1] =
                std::max(columnwidths_[1], metrics.horizontalAdvance(item.path) + 12);
            columnwidths_[2] =
                std::max(columnwidths_[2], metrics.horizontalAdvance(item.archive) + 12);
            items.push_back(std::move(item));
        }
    }
    // Rows start with "Now Loading" when thumbnails are on and with "?" when they are off.
    model_.reset(std::move(items), thumbnailing_ ? nowloadingimage_ : unknownimage_);
    for (int column = 0; column < 3; ++column)
        detailsview_->setColumnWidth(column, columnwidths_[column]);
    if (!isroot && fs::is_directory(directory, ec)) {
        // The cache is prepared for this folder's cache name before the maker starts reading from
        // it.
        cache_.prepare(tthumbnailcache::cachename(directory));
        startmaker();
    }
    QApplication::restoreOverrideCursor();
    setUpdatesEnabled(true);
    // The main window and its menu are disabled again after each listing, as open left them.
    mainform_.setEnabled(false);
    mainform_.mainmenu().setEnabled(false);
    refreshmenus();
}

void Tdirectorylistform::startmaker() {
    threadtimer_.setInterval(threadtimerinterval_);
    threadtimer_.start();
}

// One picture is decoded per tick at most. Items whose thumbnail is already in the cache cost
// only a small file read, so a tick goes on with them for a few milliseconds and the next tick
// follows at once; after a decode the next tick waits the maker's interval.
void Tdirectorylistform::makertick() {
    // makerbusy_ lets closeEvent hold a close until this tick returns. The timer is stopped, so no
    // second tick can start while a decode lets events in.
    makerbusy_ = true;
    threadtimer_.stop();
    const unsigned listing = listing_;
    QElapsedTimer clock;
    clock.start();
    bool decoded = false, failed = false;
    while (nextthumbnail_ < model_.rowCount()) {
        // After one decode, the tick ends at the next row that would need another; rows already in
        // the cache go on within the budget.
        if (decoded && needsdecode(nextthumbnail_))
            break;
        try {
            decoded = visit(nextthumbnail_) || decoded;
        } catch (const std::exception&) {
            // The same item is tried again at the next tick.
            failed = true;
            break;
        }
        // A new listing or a close has taken over the model, so this pass stops without advancing.
        if (listing != listing_ || closed_)
            break;
        ++nextthumbnail_;
        // Example: cached rows costing about 0.5 ms each let one tick cover some 16 rows, and the
        // next tick starts at once.
        if (clock.elapsed() >= tickbudget)
            break;
    }
    if (nextthumbnail_ >= model_.rowCount())
        workbitmap_.assignnull();
    makerbusy_ = false;
    if (closerequested_) {
        closerequested_ = false;
        // The close is posted rather than called here, so closing runs after this tick has
        // returned.
        QTimer::singleShot(0, this, [this] { close(); });
        return;
    }
    if (listing != listing_ || closed_ || nextthumbnail_ >= model_.rowCount())
        return;
    // A pause of the chosen interval follows a decode or a failure; otherwise the next tick is
    // queued with no delay.
    threadtimer_.start(decoded || failed ? threadtimerinterval_ : 0);
}

bool Tdirectorylistform::needsdecode(int row) const {
    // Decoding is needed only when thumbnails are on, the decoder's plug-ins are loaded, and the
    // cache names a file that is not yet there.
    if (!thumbnailing_ || !mainform_.decoder().susie().loaded())
        return false;
    const fs::path file = cache_.thumbnailfile(model_.item(row).path.toStdString());
    std::error_code ec;
    // An empty thumbnail path means the cache has no entry for this picture, so nothing is decoded
    // for it.
    return !file.empty() && !fs::is_regular_file(file, ec);
}

bool Tdirectorylistform::visit(int row) {
    const unsigned listing = listing_;
    const tpicturelistmodel::titem item = model_.item(row);
    const std::string path = item.path.toStdString();
    bool decoded = false;
    if (thumbnailing_ && mainform_.decoder().susie().loaded()) {
        fs::path file = cache_.thumbnailfile(path);
        std::error_code ec;
        // A damaged thumbnail is deleted by the load and made again once.
        for (int attempt = 0; attempt < 2 && !file.empty(); ++attempt) {
            if (!fs::is_regular_file(file, ec)) {
                if (decoded)
                    break;
                file = cache_.make(path, item.archive.toStdString());
                decoded = true;
            }
            // Events may have been let in while decoding: a new listing owns the list now.
            if (listing != listing_ || closed_)
                return decoded;
            if (!file.empty() && tthumbnailcache::load(file, workbitmap_)) {
                model_.setthumbnail(row, QPixmap::fromImage(workbitmap_.toimage()));
                break;
            }
        }
    }
    // The caption is the title the profiler finds for the path; it is set even when thumbnails are
    // off.
    mainform_.profiler().lookup(path);
    const QString title = qs(mainform_.profiler().current().title);
    model_.setcaption(row, title);
    // The title column also holds the small image.
    const int width = detailsview_->fontMetrics().horizontalAdvance(title) + 24 +
                      detailsview_->iconSize().width();
    if (width > columnwidths_[0]) {
        columnwidths_[0] = width;
        detailsview_->setColumnWidth(0, width);
    }
    return decoded;
}

int Tdirectorylistform::columnwidth(int column) const {
    return detailsview_->columnWidth(column);
}

int Tdirectorylistform::treeviewwidth() const {
    return treeview_->width();
}

int Tdirectorylistform::selectedrow() const {
    const QModelIndex current = listview_->selectionModel()->currentIndex();
    // -1 when there is no current row or the current row is not selected.
    if (!current.isValid() ||
        !listview_->selectionModel()->isSelected(current.sibling(current.row(), 0)))
        return -1;
    return current.row();
}

bool Tdirectorylistform::fileitemusable() const {
    const int row = selectedrow();
    if (row < 0)
        return false;
    const auto& item = model_.item(row);
    std::error_code ec;
    // A member row's path only looks like a file in the folder, so the archive's existence makes
    // the row usable as well.
    return fs::is_regular_file(item.path.toStdString(), ec) ||
           (!item.archive.isEmpty() && fs::is_regular_file(item.archive.toStdString(), ec));
}

std::string Tdirectorylistform::pictureof(int row) const {
    const auto& item = model_.item(row);
    // The file on disk: the archive for a member, the path itself otherwise.
    return (item.archive.isEmpty() ? item.path : item.archive).toStdString();
}

void Tdirectorylistform::setwallpaper() {
    if (!fileitemusable())
        return;
    const auto& item = model_.item(selectedrow());
    // Both the path and the archive are passed, so the main form can pick the member out of its
    // archive.
    mainform_.showfile(item.path.toStdString(), item.archive.toStdString());
}

void Tdirectorylistform::deleteitem() {
    if (!fileitemusable())
        return;
    const int row = selectedrow();
    if (!mainform_.confirm("Recycle Binに送られます。よろしいですか？", "確認 - confirmation"))
        return;
    // What goes to the recycle bin is the file on disk; for a member, that is the whole archive.
    platform::sendtorecyclebin(pictureof(row));
    // The other members of a deleted archive went with it.
    const QString archive = model_.item(row).archive;
    // Rows are removed from the end backwards, so indexes not yet visited stay valid.
    for (int i = model_.rowCount() - 1; i >= 0; --i) {
        if (i == row || (!archive.isEmpty() && model_.item(i).archive == archive)) {
            model_.remove(i);
            // Each removed row before the maker's position moves it back by one; removing row 3
            // while nextthumbnail_ is 5 leaves it at 4, the same item.
            if (i < nextthumbnail_)
                --nextthumbnail_;
        }
    }
    rebuildonclose_ = true;
    refreshmenus();
}

void Tdirectorylistform::openproperty() {
    // Nothing happens unless the main form has the property callback installed.
    if (!fileitemusable() || !mainform_.wallpaperpropertywizard)
        return;
    // The callback gets the file on disk, the archive for a member.
    mainform_.wallpaperpropertywizard(mainform_, pictureof(selectedrow()));
}

void Tdirectorylistform::setviewstyle(int style) {
    viewstyle_ = style;
    model_.setlargeicons(style == 0);
    if (style == 3) {
        liststack_->setCurrentWidget(detailsview_);
    } else {
        liststack_->setCurrentWidget(listview_);
        listview_->setViewMode(style == 2 ? QListView::ListMode : QListView::IconMode);
        listview_->setFlow(style == 2 ? QListView::TopToBottom : QListView::LeftToRight);
        listview_->setWrapping(true);
        // Thumbnails use the cache's side with a grid 24 pixels larger; small icons use 16 pixels
        // in a fixed 96x40 grid; the list style lets Qt size the cells.
        const int side = style == 0 ? tthumbnailcache::side : 16;
        listview_->setIconSize(QSize(side, side));
        listview_->setGridSize(style == 0   ? QSize(side + 24, side + 24)
                               : style == 1 ? QSize(96, 40)
                                            : QSize());
        listview_->doItemsLayout();
    }
    // The actions exist only after makemenus, so the call from makecontrols skips the refresh.
    if (action("large"))
        refreshmenus();
}

void Tdirectorylistform::setthumbnailing(bool on) {
    thumbnailing_ = on;
    action("thumbnails")->setChecked(on);
    // Listing again resets every row's placeholder and restarts the maker under the new setting.
    listdirectory();
}

void Tdirectorylistform::setinterval(int interval) {
    threadtimerinterval_ = interval;
    threadtimer_.setInterval(interval);
    refreshmenus();
}

void Tdirectorylistform::clearcache() {
    // The maker is stopped while the question is open; a No starts it again.
    threadtimer_.stop();
    if (!mainform_.confirm("キャッシュをクリアします。", "確認 - confirmation")) {
        startmaker();
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    cache_.clear();
    QApplication::restoreOverrideCursor();
    // After the cache is cleared, refresh rebuilds the tree and lists the folder again, so every
    // thumbnail is made anew.
    refresh();
}

void Tdirectorylistform::refresh() {
    const QString selected =
        treeview_->currentItem() ? treeview_->currentItem()->text(0) : QString();
    buildtree();
    // The tree was rebuilt with the root selected; the directory that was listed is listed again.
    QTreeWidgetItem* again =
        selected.isEmpty() ? nullptr : treeview_->findchild(selected.toStdString());
    if (again)
        treeview_->setCurrentItem(again);
    else
        listdirectory();
}

// ---------------------------------------------------------------------------------------------
// Layout and input

void Tdirectorylistform::aftersplit(int width) {
    // The tree is at least 1 pixel wide.
    width = std::max(width, 1);
    // Content top: menu height, a 2-pixel gap, the header and another 2 pixels; a 22-pixel menu
    // puts it at 44.
    const int top = menubar_->sizeHint().height() + 2 + headerheight + 2;
    treeview_->setGeometry(2, top, width, treeview_->height());
    separater_->setGeometry(treeview_->x() + width, top, 4, treeview_->height());
    treeheader_->setGeometry(2, top - headerheight - 2, width - 1, headerheight);
    const int listleft = separater_->x() + separater_->width() + 1;
    liststack_->setGeometry(listleft, top, std::max(this->width() - listleft - 7, 1),
                            liststack_->height());
    // The rest of the layout, including heights and the list header, comes from FormResize.
    FormResize();
}

void Tdirectorylistform::FormResize() {
    if (!menubar_)
        return;
    const int menuheight = menubar_->sizeHint().height();
    menubar_->setGeometry(0, 0, width(), menuheight);
    const int statusheight = statusbar_->sizeHint().height();
    statusbar_->setGeometry(0, height() - statusheight, width(), statusheight);
    const int top = menuheight + 2 + headerheight + 2;
    // The tree, separator and list share this height, kept at least 1 pixel.
    const int contentheight = std::max(height() - top - statusheight - 2, 1);
    treeview_->setGeometry(2, top, treeview_->width(), contentheight);
    treeheader_->setGeometry(2, top - headerheight - 2, std::max(treeview_->width() - 1, 1),
                             headerheight);
    separater_->setGeometry(treeview_->x() + treeview_->width(), top, 4, contentheight);
    const int listleft = separater_->x() + separater_->width() + 1;
    liststack_->setGeometry(listleft, top, std::max(width() - listleft - 2, 1), contentheight);
    listheader_->setGeometry(listleft + 1, top - headerheight - 2,
                             std::max(liststack_->width() - 2, 1), headerheight);
    listlabel_->move(5, 1);
    listview_->doItemsLayout();
}

void Tdirectorylistform::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier)
        mainform_.action("help")->trigger();
    else if (event->key() == Qt::Key_Escape)
        close();
    else
        tadvancedform::keyPressEvent(event);
}

void Tdirectorylistform::dragEnterEvent(QDragEnterEvent* event) {
    // Only drags that carry URLs are accepted.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void Tdirectorylistform::dropEvent(QDropEvent* event) {
    std::vector<std::string> paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths.push_back(url.toLocalFile().toStdString());
    event->acceptProposedAction();
    droppaths(paths);
}

bool Tdirectorylistform::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress && watched == treeview_->viewport()) {
        // Any button selects the node under the cursor, so a popup acts on what was clicked.
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (QTreeWidgetItem* item = treeview_->itemAt(mouse->position().toPoint()))
            treeview_->setCurrentItem(item);
        // Returning false lets the tree go on with its own handling of the press.
        return false;
    }
    const bool listwatched = watched == listview_ || watched == detailsview_;
    if (event->type() == QEvent::ShortcutOverride && listwatched &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_F5) {
        // In the list, F5 lists the directory again instead of the menu's full refresh.
        event->accept();
        // Accepting the override sends F5 to the view as a plain key press, where the branch below
        // handles it.
        return true;
    }
    if (event->type() != QEvent::KeyPress)
        return tadvancedform::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const bool shiftf10 = key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier;
    if (watched == treeview_) {
        if (key->key() == Qt::Key_Delete) {
            removedirectory();
            return true;
        }
        if (shiftf10) {
            refreshmenus();
            treepopup_->popup(treeview_->viewport()->mapToGlobal(QPoint(0, 0)));
            return true;
        }
        if (key->key() == Qt::Key_F2)
            return true; // node texts are not edited
    } else if (listwatched) {
        // Menus are refreshed first, so each key acts on the current selection's enabled states.
        refreshmenus();
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            setwallpaper();
            return true;
        }
        if (key->key() == Qt::Key_Delete) {
            deleteitem();
            return true;
        }
        if (key->key() == Qt::Key_F5) {
            listdirectory();
            return true;
        }
        if (shiftf10) {
            // Shift+F10 opens the list popup at the top-left corner of the focused view.
            listpopup_->popup(static_cast<QWidget*>(watched)->mapToGlobal(QPoint(0, 0)));
            return true;
        }
    }
    return tadvancedform::eventFilter(watched, event);
}
