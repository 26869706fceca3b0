/*
 * Table model for the picture list. Each row has three text columns taken from items_ and a
 * decoration in column 0, which is either the row's own thumbnail or one shared small image. reset
 * and remove keep items_ and thumbnails_ the same length. Each setter emits dataChanged for only
 * the cells and role it changes.
 */
#include "app/picturelistmodel.h"

int tpicturelistmodel::rowCount(const QModelIndex& parent) const {
    // A flat table: only the invisible root has rows and columns.
    return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

int tpicturelistmodel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 3;
}

QVariant tpicturelistmodel::data(const QModelIndex& index, int role) const {
    // Rows past the end answer an empty variant instead of indexing past the vectors.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const auto row = static_cast<std::size_t>(index.row());
    // The tooltip repeats the cell's full text.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        switch (index.column()) {
        case 0:
            return items_[row].caption;
        case 1:
            return items_[row].path;
        // Every column other than 0 and 1 answers the archive path; columnCount keeps the columns
        // to 0 through 2.
        default:
            return items_[row].archive;
        }
    }
    if (role == Qt::DecorationRole && index.column() == 0)
        return large_ ? thumbnails_[row] : small_;
    return {};
}

QVariant tpicturelistmodel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const char* const titles[] = {"壁紙タイトル", "ファイル名", "アーカイブファイル名"};
    // Sections outside 0..2 answer an empty variant.
    return section >= 0 && section < 3 ? QString::fromUtf8(titles[section]) : QVariant();
}

void tpicturelistmodel::reset(std::vector<titem> items, const QPixmap& placeholder) {
    beginResetModel();
    items_ = std::move(items);
    // Each item starts with the placeholder as its thumbnail until setthumbnail replaces it.
    thumbnails_.assign(items_.size(), placeholder);
    endResetModel();
}

void tpicturelistmodel::remove(int row) {
    if (row < 0 || row >= rowCount())
        return;
    // Both vectors lose the same index between the begin and end calls, so views never see them
    // differ in length.
    beginRemoveRows({}, row, row);
    items_.erase(items_.begin() + row);
    thumbnails_.erase(thumbnails_.begin() + row);
    endRemoveRows();
}

void tpicturelistmodel::setcaption(int row, const QString& caption) {
    if (row < 0 || row >= rowCount())
        return;
    items_[static_cast<std::size_t>(row)].caption = caption;
    emit dataChanged(index(row, 0), index(row, 0), {Qt::DisplayRole});
}

void tpicturelistmodel::setthumbnail(int row, const QPixmap& thumbnail) {
    if (row < 0 || row >= rowCount())
        return;
    thumbnails_[static_cast<std::size_t>(row)] = thumbnail;
    emit dataChanged(index(row, 0), index(row, 0), {Qt::DecorationRole});
}

void tpicturelistmodel::setlargeicons(bool large) {
    // An unchanged style emits no signal.
    if (large == large_)
        return;
    large_ = large;
    // One signal covers every row of column 0, the only column with a decoration; an empty model
    // emits none because index(-1, 0) would be invalid.
    if (!items_.empty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::DecorationRole});
}
