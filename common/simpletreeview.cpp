/*
 * A one-column, headerless tree whose helpers work only on the first top-level item and its direct
 * children. Each child's image and selected-image indices are stored in two data roles on column
 * 0. setimages builds the icon from Images and adds the selected picture for the selected state;
 * an index outside Images leaves that part of the icon empty.
 */
#include "common/simpletreeview.h"

namespace {

// Roles above Qt::UserRole stay clear of the roles Qt itself uses for text and icons.
constexpr int imagerole = Qt::UserRole + 1;
constexpr int selectedrole = Qt::UserRole + 2;

} // namespace

tsimpletreeview::tsimpletreeview(QWidget* parent) : QTreeWidget(parent) {
    setHeaderHidden(true);
    setColumnCount(1);
}

QTreeWidgetItem* tsimpletreeview::root() const {
    return topLevelItemCount() > 0 ? topLevelItem(0) : nullptr;
}

void tsimpletreeview::clearchildren() {
    if (QTreeWidgetItem* top = root())
        qDeleteAll(top->takeChildren());
}

void tsimpletreeview::childrentolist(std::vector<std::string>& list) const {
    list.clear();
    if (QTreeWidgetItem* top = root())
        for (int i = 0; i < top->childCount(); ++i)
            list.push_back(top->child(i)->text(0).toStdString());
}

QTreeWidgetItem* tsimpletreeview::addchild(std::string_view text, int image) {
    QTreeWidgetItem* top = root();
    if (!top)
        return nullptr;
    auto* item = new QTreeWidgetItem(top); // owned by the root node
    item->setText(0, QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    if (image == -1)
        setimages(*item, ParentImageIndex, ParentSelectedIndex);
    else
        setimages(*item, image, image);
    return item;
}

QTreeWidgetItem* tsimpletreeview::findchild(std::string_view text) const {
    QTreeWidgetItem* top = root();
    if (!top)
        return nullptr;
    const QString wanted = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    for (int i = 0; i < top->childCount(); ++i)
        if (top->child(i)->text(0).compare(wanted, Qt::CaseInsensitive) == 0)
            return top->child(i);
    return nullptr;
}

int tsimpletreeview::imageindex(const QTreeWidgetItem& item) {
    // A node that was never given images has no data in the role and reports -1.
    return item.data(0, imagerole).isValid() ? item.data(0, imagerole).toInt() : -1;
}

int tsimpletreeview::selectedindex(const QTreeWidgetItem& item) {
    return item.data(0, selectedrole).isValid() ? item.data(0, selectedrole).toInt() : -1;
}

void tsimpletreeview::setimages(QTreeWidgetItem& item, int image, int selected) const {
    item.setData(0, imagerole, image);
    item.setData(0, selectedrole, selected);
    QIcon icon;
    if (image >= 0 && image < Images.size())
        icon = Images[image];
    if (selected >= 0 && selected < Images.size())
        for (const QSize& size : Images[selected].availableSizes())
            icon.addPixmap(Images[selected].pixmap(size), QIcon::Selected);
    item.setIcon(0, icon);
}
