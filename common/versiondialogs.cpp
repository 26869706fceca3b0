#include "common/versiondialogs.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QVBoxLayout>

std::vector<std::string> tversiondialogs::memolines() const {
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

namespace {

// The box's picture: a small emblem drawn here rather than shipped.
QPixmap emblem() {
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
    return picture;
}

} // namespace

void tversiondialogs::Execute(QWidget* parent) const {
    QDialog box(parent);
    box.setWindowTitle(QString::fromStdString(caption()));
    box.setFixedSize(505, 281);
    auto* left = new QVBoxLayout;
    auto* picture = new QLabel;
    picture->setPixmap(emblem());
    picture->setFixedSize(64, 64);
    left->addWidget(picture, 0, Qt::AlignHCenter);
    auto* title = new QLabel(QString::fromStdString(ApplicationTitlee));
    QFont arial(QStringLiteral("Arial"));
    arial.setPixelSize(16);
    title->setFont(arial);
    title->setAlignment(Qt::AlignCenter);
    title->setFixedWidth(137);
    left->addWidget(title);
    auto* project = new QLabel(QString::fromStdString("- " + ProjectTitle + " -"));
    project->setAlignment(Qt::AlignCenter);
    project->setStyleSheet(QStringLiteral("color: blue"));
    left->addWidget(project);
    left->addStretch();
    auto* staff = new QGroupBox(QStringLiteral("スタッフ"));
    auto* memo = new QPlainTextEdit;
    memo->setReadOnly(true);
    QString text;
    for (const std::string& line : memolines())
        text += QString::fromStdString(line) + QLatin1Char('\n');
    memo->setPlainText(text);
    auto* framed = new QVBoxLayout(staff);
    framed->addWidget(memo);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    auto* right = new QVBoxLayout;
    right->addWidget(staff);
    right->addWidget(buttons);
    auto* layout = new QHBoxLayout(&box);
    layout->addLayout(left);
    layout->addLayout(right, 1);
    if (QScreen* screen = box.screen())
        box.move(screen->geometry().center() - box.rect().center());
    box.exec();
}
