#pragma once

#include "app/picturelistmodel.h"
#include "app/thumbnailcache.h"

#include "common/advancedform.h"
#include "common/bitmapex.h"
#include "common/opendirectorydialog.h"
#include "engine/unlha32.h"

#include <QPixmap>
#include <QTimer>

#include <map>
#include <memory>
#include <string>
#include <string_view>

class QAction;
class QEventLoop;
class QFrame;
class QLabel;
class QListView;
class QMenu;
class QMenuBar;
class QStackedWidget;
class QStatusBar;
class QTreeView;
class QTreeWidgetItem;
class Tmainform;
class tseparater;
class tsimpletreeview;

// The directory explorer: the registered directories as a tree on the left, the pictures of the
// selected one (with the pictures inside its archives) on the right, with titles and thumbnails
// that a timer fills in one per tick. It registers and removes directories, makes a picture the
// wallpaper, sends it to the trash or opens its properties. While it is open the plug-ins stay
// loaded, and the main window is disabled and its timed changes suspended.
class Tdirectorylistform : public tadvancedform {
public:
    explicit Tdirectorylistform(Tmainform& mainform);
    ~Tdirectorylistform() override;

    // The opening steps and the window shown.
    void open();
    // Opens, then returns when the explorer has closed.
    void execute();

    // Menu and popup commands by name ("setwallpaper", "delete", "adddirectory", "thumbnails"...).
    QAction* action(std::string_view name) const;
    QMenu& listpopup() { return *listpopup_; }
    QMenu& treepopup() { return *treepopup_; }
    // Sets the enabled and checked states as when a menu opens.
    void refreshmenus();

    tsimpletreeview& treeview() { return *treeview_; }
    QListView& listview() { return *listview_; }
    QTreeView& detailsview() { return *detailsview_; }
    tpicturelistmodel& items() { return model_; }
    QStatusBar& statusbar() { return *statusbar_; }
    tthumbnailcache& cache() { return cache_; }
    QTimer& threadtimer() { return threadtimer_; }
    topendirectorydialog& opendirectorydialog() { return opendirectorydialog_; }
    // The column widths of the details style as last set.
    int columnwidth(int column) const;
    int treeviewwidth() const;

    // 0 thumbnails, 1 small icons, 2 list, 3 details.
    int viewstyle() const { return viewstyle_; }
    void setviewstyle(int style);
    bool thumbnailing() const { return thumbnailing_; }
    int threadtimerinterval() const { return threadtimerinterval_; }
    bool rebuildonclose() const { return rebuildonclose_; }
    int nextthumbnail() const { return nextthumbnail_; }
    bool makerbusy() const { return makerbusy_; }

    // Rebuilds the tree from the main window's directory list.
    void buildtree();
    // Lists the selected directory (the root lists nothing).
    void listdirectory();
    // One step of the thumbnail maker.
    void makertick();
    // Rebuilds the tree after dropped paths were handled as on the main window.
    void droppaths(const std::vector<std::string>& paths);

    void RecordBounds() override;
    // Stores the tree as the main window's directory list and writes the settings.
    void SaveSettings() override;

protected:
    void FormResize() override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void makecontrols();
    void makemenus();
    void readsettings();
    void aftersplit(int width);
    int selectedrow() const;
    bool fileitemusable() const;
    // The file the delete and property commands act on: the archive of a member, else the file.
    std::string pictureof(int row) const;
    void setwallpaper();
    void deleteitem();
    void openproperty();
    void registerdirectory(bool wholetree);
    void removedirectory();
    void removealldirectories();
    void setthumbnailing(bool on);
    void setinterval(int interval);
    void clearcache();
    void refresh();
    void startmaker();
    // True when the item's thumbnail must be decoded (it is not in the cache).
    bool needsdecode(int row) const;
    // Shows the item's thumbnail (made when missing) and title; true when a picture was decoded.
    bool visit(int row);
    void closing();

    Tmainform& mainform_;
    tunlha32 archiver_;
    tthumbnailcache cache_;
    tpicturelistmodel model_;
    topendirectorydialog opendirectorydialog_;
    QTimer threadtimer_;

    QMenuBar* menubar_ = nullptr;
    QFrame* treeheader_ = nullptr;
    QFrame* listheader_ = nullptr;
    QLabel* treelabel_ = nullptr;
    QLabel* listlabel_ = nullptr;
    tsimpletreeview* treeview_ = nullptr;
    tseparater* separater_ = nullptr;
    QStackedWidget* liststack_ = nullptr;
    QListView* listview_ = nullptr;
    QTreeView* detailsview_ = nullptr;
    QStatusBar* statusbar_ = nullptr;
    QMenu* listpopup_ = nullptr;
    QMenu* treepopup_ = nullptr;
    std::map<std::string, QAction*, std::less<>> actions_;

    QPixmap pic_, nowloadingimage_, unknownimage_;
    tbitmapex workbitmap_;

    bool thumbnailing_ = true;
    int threadtimerinterval_ = 33;
    int viewstyle_ = 0;
    int nextthumbnail_ = 0;
    bool makerbusy_ = false;
    bool treelock_ = false;
    bool treebuilt_ = false;
    bool rebuildonclose_ = false;
    bool savedstationing_ = false;
    bool closed_ = false;
    bool closerequested_ = false;
    // Counts listings, so that a tick that let events in notices that the list changed under it.
    unsigned listing_ = 0;
    int columnwidths_[3] = {};
    QEventLoop* loop_ = nullptr;
};
