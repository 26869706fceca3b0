/*
 * Builds wizard pages from Qt widgets: makepage gives a page with a bold heading and a wrapped
 * explanation and hands back its column, addprogressbar appends captioned bars to that column, and
 * showprogress moves them.
 */
#include "installer/wizardpages.h"

#include <QFont>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <QWidget>

QWidget* makepage(const QString& heading, const QString& explanation, QVBoxLayout** layout) {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    auto* title = new QLabel(heading);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    column->addWidget(title);
    auto* text = new QLabel(explanation);
    text->setWordWrap(true);
    column->addWidget(text);
    // The layout out-parameter is optional; with null the caller gets only the page.
    if (layout)
        *layout = column;
    return page;
}

QProgressBar* addprogressbar(QVBoxLayout* layout, const QString& caption) {
    layout->addWidget(new QLabel(caption));
    auto* bar = new QProgressBar;
    // The 0..1 range at 0 shows an empty bar until showprogress sets the real range.
    bar->setRange(0, 1);
    bar->setValue(0);
    layout->addWidget(bar);
    return bar;
}

void showprogress(QProgressBar* bar, int position, int maximum) {
    // A range of 0..0 would make the bar a busy indicator; an empty task is simply done.
    if (maximum <= 0) {
        bar->setRange(0, 1);
        bar->setValue(1);
    } else {
        bar->setRange(0, maximum);
        bar->setValue(position);
    }
}
