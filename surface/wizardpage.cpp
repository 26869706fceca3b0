#include "surface/wizardpage.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

QWidget* wizardpage(const QString& text, QFormLayout** form) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    layout->addWidget(label);
    if (form) {
        *form = new QFormLayout;
        layout->addLayout(*form);
    }
    layout->addStretch(1);
    return page;
}

QComboBox* addchoices(QFormLayout* form, const char* caption, const char* name,
                      std::initializer_list<const char*> items, int current,
                      std::function<void(int)> choose) {
    auto* box = new QComboBox;
    box->setObjectName(QString::fromLatin1(name));
    for (const char* item : items)
        box->addItem(QString::fromUtf8(item));
    box->setCurrentIndex(current);
    QObject::connect(box, &QComboBox::activated, box, std::move(choose));
    auto* label = new QLabel(QString::fromUtf8(caption));
    label->setBuddy(box);
    form->addRow(label, box);
    return box;
}
