#include "gvstandin.h"

#include "common/bitmapclipboard.h"
#include "common/bitmapex.h"
#include "platform/messageport.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>

tgvstandin::tgvstandin(bool conversation) {
    setTitle("GV");
    resize(320, 240);
    if (!conversation)
        return;
    server_ = std::make_unique<platform::tconversationserver>(
        "GV", "System", [this](std::string_view command) { return execute(command); });
    platform::tmessageport& port = platform::tmessageport::current();
    notifier_ = std::make_unique<QSocketNotifier>(port.fd(), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [&port] { port.pump(); });
}

tgvstandin::~tgvstandin() = default;

bool tgvstandin::execute(std::string_view command) {
    const std::size_t open = command.find('(');
    if (open == std::string_view::npos || command.back() != ')')
        return false;
    const std::string_view name = command.substr(0, open);
    const QString argument = QString::fromUtf8(command.data() + open + 1,
                                               static_cast<qsizetype>(command.size() - open - 2));
    if (name == "DispMsg") {
        messages_ = argument.compare("OFF", Qt::CaseInsensitive) != 0;
        return true;
    }
    if (name == "FileOpen")
        return this->open(argument);
    if (name == "ZoomRate") {
        bool number = false;
        const int zoom = argument.toInt(&number);
        if (!number || zoom <= 0)
            return false;
        zoom_ = zoom;
        update();
        return true;
    }
    if (name == "ClipCopyViewImage") {
        if (picture_.isNull())
            return false;
        tbitmapex view;
        view.assign(picture_);
        refreshservertime();
        savetoclipboard(view);
        return true;
    }
    if (name == "ExitGV") {
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        return true;
    }
    return false;
}

// Qt stamps a new clipboard owner with the time of the last X event it saw. When another
// program took the clipboard after that, the X server ignores the change, so a property change
// on our own window is made first: its notification carries the server's present time.
void tgvstandin::refreshservertime() {
    const QString shown = title();
    setTitle(shown + QLatin1Char(' '));
    setTitle(shown);
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 100)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool tgvstandin::open(const QString& file) {
    QImageReader reader(file);
    reader.setAutoTransform(false);
    QImage picture = reader.read();
    if (picture.isNull()) {
        if (messages_)
            std::fprintf(stderr, "GV: cannot open %s: %s\n", qPrintable(file),
                         qPrintable(reader.errorString()));
        return false;
    }
    picture_ = std::move(picture);
    setTitle(QFileInfo(file).fileName());
    // GV comes to the front with the picture it opens, as the real one does.
    if (isVisible())
        requestActivate();
    update();
    return true;
}

void tgvstandin::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(QRect(QPoint(0, 0), size()), Qt::black);
    if (!picture_.isNull())
        painter.drawImage(
            QRect(0, 0, picture_.width() * zoom_ / 100, picture_.height() * zoom_ / 100), picture_);
}
