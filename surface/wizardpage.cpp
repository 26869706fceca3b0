/*
 * Builds wizard pages as a wrapped explanation above an optional form pushed to the top, and adds
 * captioned drop-down lists to such a form.
 */
#include "surface/wizardpage.h"

#include "common/choicebox.h"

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
    // The stretch takes the spare height, so the label and the form stay at the top of the page.
    layout->addStretch(1);
    return page;
}

QComboBox* addchoices(QFormLayout* form, const char* caption, const char* name,
                      std::initializer_list<const char*> items, int current,
                      std::function<void(int)> choose) {
    QComboBox* box = choicebox(name, items, current, std::move(choose));
    auto* label = new QLabel(QString::fromUtf8(caption));
    // The buddy lets the caption's access key move focus to the box.
    label->setBuddy(box);
    form->addRow(label, box);
    return box;
}
