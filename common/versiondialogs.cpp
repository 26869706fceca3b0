/*
 * Builds the About box from the identity texts: memolines assembles the text in a fixed order,
 * emblem draws the picture, and Execute places fixed-size labels, a group box and a read-only
 * memo, centres the dialog on a screen and runs it modally. The private dialog class accepts on
 * Esc, Return or Enter, both in its own key handler and, through an event filter on the memo,
 * while the memo has the focus.
 */
#include "common/versiondialogs.h"

#include <QDialog>
#include <QFont>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>

std::vector<std::string> tversiondialogs::memolines() const {
    // For example author "A", an empty author2 and lines {"x"} give: title, version, blank, build
    // date, "N Lines Unique Code.", blank, "A", blank, "----", blank, "x".
    std::vector<std::string> memo{ApplicationTitle,
                                  VersionValue,
                                  "",
                                  BuildDateValue,
                                  std::to_string(uniquecodelines) + " Lines Unique Code.",
                                  "",
                                  author};
    if (!author2.empty())
        memo.push_back(author2);
    memo.insert(memo.end(), {"", "----", ""});
    memo.insert(memo.end(), lines.begin(), lines.end());
    return memo;
}

QPixmap tversiondialogs::emblem(int size) {
    // Always draws at 64 x 64 and scales for other sizes, so the drawing coordinates stay fixed; a
    // cream disc partly covered by a second blue disc leaves a crescent on the blue ground.
    QPixmap picture(64, 64);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(40, 90, 170));
    p.setPen(Qt::NoPen);
    p.drawEllipse(4, 4, 56, 56);
    p.setBrush(QColor(250, 240, 200));
    p.drawEllipse(18, 14, 30, 30);
    p.setBrush(QColor(40, 90, 170));
    p.drawEllipse(26, 10, 28, 28);
    p.end();
    return size == 64 ? picture
                      : picture.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

namespace {

// The About box: Esc and Enter close it wherever the focus is, the memo included.
class Tversionforms : public QDialog {
public:
    using QDialog::QDialog;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        switch (event->key()) {
        case Qt::Key_Escape:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            accept();
            return;
        default:
            QDialog::keyPressEvent(event);
        }
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // Returning true stops the key here, so the memo never handles it after the box has
            // accepted.
            if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
                accept();
                return true;
            }
        }
        return QDialog::eventFilter(watched, event);
    }
};

} // namespace

void tversiondialogs::Execute(QWidget* parent) const {
    // The box lives on the stack; the labels, group box and memo are its children and are
    // destroyed with it when Execute returns.
    Tversionforms box(parent);
    box.setObjectName(QStringLiteral("versionforms"));
    box.setWindowTitle(QString::fromStdString(caption()));
    // Every child below is placed with absolute geometry and none uses a layout, so the size must
    // stay fixed for them to fit.
    box.setFixedSize(505, 281);

    auto* picture = new QLabel(&box);
    picture->setObjectName(QStringLiteral("picture"));
    picture->setPixmap(emblem(64));
    picture->setGeometry(52, 24, 64, 64);

    auto* title = new QLabel(QString::fromStdString(ApplicationTitlee), &box);
    title->setObjectName(QStringLiteral("titlelabel"));
    QFont arial(QStringLiteral("Arial"));
    arial.setPixelSize(16);
    title->setFont(arial);
    title->setAlignment(Qt::AlignCenter);
    title->setGeometry(16, 100, 137, 24);

    auto* project = new QLabel(QString::fromStdString("- " + ProjectTitle + " -"), &box);
    project->setObjectName(QStringLiteral("projectlabel"));
    project->setAlignment(Qt::AlignCenter);
    QPalette blue = project->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    project->setPalette(blue);
    project->setGeometry(16, 128, 137, 20);

    auto* staff = new QGroupBox(QStringLiteral("スタッフ"), &box);
    staff->setGeometry(168, 12, 329, 257);
    auto* memo = new QPlainTextEdit(staff);
    memo->setObjectName(QStringLiteral("memo"));
    memo->setReadOnly(true);
    memo->setGeometry(8, 28, 313, 217);
    // Each line, the last one included, ends in a newline.
    QString text;
    for (const std::string& line : memolines())
        text += QString::fromStdString(line) + QLatin1Char('\n');
    memo->setPlainText(text);
    // Routes the memo's key presses through the box's eventFilter, so Esc and Enter close the box
    // even while the memo has the focus.
    memo->installEventFilter(&box);

    // Centres on the parent's screen, or on the box's own screen without a parent; when no screen
    // is found the box keeps its default position.
    if (QScreen* screen = parent ? parent->screen() : box.screen())
        box.move(screen->geometry().center() - box.rect().center());
    box.exec();
}
