#pragma once

#include <QIcon>
#include <QList>
#include <QTreeWidget>

#include <string>
#include <string_view>
#include <vector>

// A tree of one level under a root (the tree's first node): the directory explorer's folders.
// Images are indices into Images; a child added with image -1 takes ParentImageIndex and
// ParentSelectedIndex, any other index serves as both.
class tsimpletreeview : public QTreeWidget {
public:
    explicit tsimpletreeview(QWidget* parent = nullptr);

    int ParentImageIndex = -1;
    int ParentSelectedIndex = -1;
    int ChildImageIndex = -1;
    int ChildSelectedIndex = -1;
    QList<QIcon> Images;

    // The first node, or null.
    QTreeWidgetItem* root() const;
    // Deletes every child of the root.
    void clearchildren();
    // Clears the list, then adds each root child's text in tree order.
    void childrentolist(std::vector<std::string>& list) const;
    // Adds a child under the root; null when there is no root.
    QTreeWidgetItem* addchild(std::string_view text, int image);
    // The first root child whose text equals `text` ignoring case, or null.
    QTreeWidgetItem* findchild(std::string_view text) const;

    // A node's image and selected image indices.
    static int imageindex(const QTreeWidgetItem& item);
    static int selectedindex(const QTreeWidgetItem& item);
    // Gives a node its images (the icon shows the selected one while the node is selected).
    void setimages(QTreeWidgetItem& item, int image, int selected) const;
};
