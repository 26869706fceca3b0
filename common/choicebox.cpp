/*
 * Builds the combo box, selects `current` before connecting, and wires `choose` to activated,
 * which Qt emits for user picks only.
 */
#include "common/choicebox.h"

#include <QComboBox>
#include <QString>

#include <utility>

QComboBox* choicebox(const char* name, std::initializer_list<const char*> items, int current,
                     std::function<void(int)> choose) {
    auto* box = new QComboBox;
    box->setObjectName(QString::fromLatin1(name));
    for (const char* item : items)
        box->addItem(QString::fromUtf8(item));
    box->setCurrentIndex(current);
    QObject::connect(box, &QComboBox::activated, box, std::move(choose));
    return box;
}
