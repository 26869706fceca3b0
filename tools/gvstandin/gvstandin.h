#pragma once

#include "platform/conversation.h"

#include <QImage>
#include <QRasterWindow>

#include <memory>
#include <string_view>

class QSocketNotifier;

// A stand-in for the outside viewer GV: a window titled "GV" that shows one picture and, in its
// conversation mode, takes the commands the GV bridge sends on the conversation "GV" / "System":
// DispMsg(OFF), FileOpen(<path>) (the title then becomes the file name), ZoomRate(<percent>),
// ClipCopyViewImage() (the picture goes to the clipboard as a DIB) and ExitGV(). Pictures are
// read with Qt's image readers.
class tgvstandin : public QRasterWindow {
public:
    explicit tgvstandin(bool conversation);
    ~tgvstandin() override;

    // False when the conversation was asked for and another GV holds it.
    bool ready() const { return !server_ || server_->registered(); }
    // Runs one command; true when it was taken.
    bool execute(std::string_view command);
    bool open(const QString& file);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshservertime();

    std::unique_ptr<platform::tconversationserver> server_;
    std::unique_ptr<QSocketNotifier> notifier_;
    QImage picture_;
    int zoom_ = 100;
    bool messages_ = true;
};
