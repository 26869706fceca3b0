// diagnosticmonitor: prints the diagnostic lines of panorel and surface as they come, each with
// a time stamp, until it is interrupted.
#include "diagnosticmonitor.h"

#include "platform/messageport.h"
#include "platform/runtimedirectory.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <poll.h>
#include <string>
#include <sys/signalfd.h>

namespace {

int watch() {
    // Its windows and publications live in the runtime folder: without a usable one there is
    // nothing to watch, and the user is told why at once.
    if (const std::string problem = platform::runtimedirectoryproblem(); !problem.empty()) {
        std::fprintf(stderr, "diagnosticmonitor: %s\n", problem.c_str());
        return 1;
    }
    std::signal(SIGXFSZ, SIG_IGN);
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGHUP);
    sigprocmask(SIG_BLOCK, &stops, nullptr);
    const int stopfd = ::signalfd(-1, &stops, SFD_CLOEXEC);

    tdiagnosticmonitor monitor(stdout);
    if (!monitor.published()) {
        std::fprintf(stderr, "diagnosticmonitor: cannot publish StdoutHWnd and StdoutFace\n");
        return 1;
    }
    std::printf("diagnosticmonitor: watching (window %lld)\n",
                static_cast<long long>(monitor.window()));
    std::fflush(stdout);
    monitor.announce();

    platform::tmessageport& port = platform::tmessageport::current();
    for (;;) {
        pollfd fds[2] = {{port.fd(), POLLIN, 0}, {stopfd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents)
            return 0; // the windows and mappings go away with the monitor
        port.pump();
    }
}

} // namespace

int main() {
    // Whatever the message layer cannot do ends the monitor with the reason, not an abort.
    try {
        return watch();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "diagnosticmonitor: %s\n", error.what());
        return 1;
    }
}
