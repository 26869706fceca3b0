#pragma once

#include <QAbstractTableModel>
#include <QPixmap>
#include <QString>

#include <vector>

// The explorer's list of pictures: per item its caption (the wallpaper title), its picture path
// and its archive path, with a 128 x 128 thumbnail and a small image. Large icons show the
// thumbnail, the other styles the small image.
class tpicturelistmodel : public QAbstractTableModel {
public:
    struct titem {
        QString caption;
        QString path;
        QString archive;
    };

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Replaces every item; each gets the placeholder thumbnail.
    void reset(std::vector<titem> items, const QPixmap& placeholder);
    void remove(int row);
    const titem& item(int row) const { return items_[static_cast<std::size_t>(row)]; }
    const QPixmap& thumbnail(int row) const { return thumbnails_[static_cast<std::size_t>(row)]; }
    void setcaption(int row, const QString& caption);
    void setthumbnail(int row, const QPixmap& thumbnail);

    void setlargeicons(bool large);
    void setsmallimage(const QPixmap& image) { small_ = image; }

private:
    std::vector<titem> items_;
    std::vector<QPixmap> thumbnails_;
    QPixmap small_;
    bool large_ = true;
};
