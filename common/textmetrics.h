#pragma once

#include <QFont>
#include <QString>

// Width and height in pixels of a text, measured with only the font's family and size (style is
// not taken over). Needs a QGuiApplication.
int textwidth(const QString& text, const QFont& font);
int textheight(const QString& text, const QFont& font);
