// gvstandin: a stand-in for the outside viewer GV. Started with "/dde" it takes the bridge's
// commands on the conversation "GV" / "System"; otherwise it shows the picture named on its
// command line.
#include "gvstandin.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    bool conversation = false;
    QString file;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "/dde") == 0 || std::strcmp(argv[i], "-dde") == 0)
            conversation = true;
        else
            file = QString::fromLocal8Bit(argv[i]);
    }
    tgvstandin window(conversation);
    if (!window.ready()) {
        std::fprintf(stderr, "GV: another GV holds the conversation GV / System\n");
        return 1;
    }
    if (!file.isEmpty() && !window.open(file))
        return 1;
    window.show();
    return application.exec();
}
