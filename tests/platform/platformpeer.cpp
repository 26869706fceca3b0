// The other process of the platform tests: it owns windows, mappings and locks as a second
// program of the system would, reports on its standard output and ends when its standard input
// closes (or when it is killed).
#include "platform/conversation.h"
#include "platform/instancelock.h"
#include "platform/messages.h"
#include "platform/messagewindow.h"
#include "platform/namedmapping.h"
#include "platform/problemreport.h"
#include "platform/registry.h"
#include "platform/windowpublication.h"
#include "xwindow.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace platform;

namespace {

bool running = true;

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Pumps the thread's messages until standard input closes or the window is told to close.
void loop() {
    tmessageport& port = tmessageport::current();
    while (running) {
        pollfd fds[2] = {{0, POLLIN, 0}, {port.fd(), POLLIN, 0}};
        ::poll(fds, 2, 200);
        if (fds[0].revents) {
            char c;
            if (::read(0, &c, 1) <= 0)
                return;
        }
        port.pump();
    }
}

std::int64_t broadcasts = 0;

std::int64_t echo(tmessagewindow& self, const tmessage& m) {
    switch (m.message) {
    case 0x500:
        return static_cast<std::int64_t>(m.wparam) * 2;
    case 0x501:
        return sendmessage(m.lparam, 0x502, m.wparam) + 1000;
    case 0x505:
        self.settext(self.text() + std::to_string(m.wparam) + ",");
        return 0;
    case 0x506:
        return broadcasts;
    case 0x507:
        return ++broadcasts;
    case 0x508:
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        return 1;
    case 0x50A:
        postmessage(m.lparam, 0x50B);
        return sendmessage(m.lparam, 0x50C);
    case wmclose:
        running = false;
        return 0;
    default:
        return 0;
    }
}

} // namespace

int main(int argc, char** argv) {
    setproblemreceiver([](std::string_view line) { say("problem " + std::string(line)); });
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "window" || mode == "publish") {
        auto window = std::make_unique<tmessagewindow>();
        tmessagewindow* self = window.get();
        window->sethandler([self](const tmessage& m) { return echo(*self, m); });
        std::unique_ptr<twindowpublication> publication;
        if (mode == "publish" && argc > 2)
            publication = std::make_unique<twindowpublication>(argv[2], window->handle());
        say("handle " + std::to_string(window->handle()));
        loop();
        return 0;
    }
    if (mode == "crowdedwindow") {
        // A window in a process that has used up its descriptors: it pumps for 1.5 s with a
        // connection waiting that it cannot accept, reports the processor time that took, and
        // then frees the descriptors and serves as usual.
        auto window = std::make_unique<tmessagewindow>();
        tmessagewindow* self = window.get();
        window->sethandler([self](const tmessage& m) { return echo(*self, m); });
        say("handle " + std::to_string(window->handle()));
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = 256;
        ::setrlimit(RLIMIT_NOFILE, &limit);
        std::vector<int> spent;
        for (int fd; (fd = ::dup(2)) >= 0;)
            spent.push_back(fd);
        say("full");
        char c;
        if (::read(0, &c, 1) != 1) // the test's connection is waiting now
            return 0;
        tmessageport& port = tmessageport::current();
        rusage before{}, after{};
        ::getrusage(RUSAGE_SELF, &before);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
        while (std::chrono::steady_clock::now() < end)
            port.waitandpump(std::chrono::milliseconds(100));
        ::getrusage(RUSAGE_SELF, &after);
        auto ms = [](const timeval& t) { return t.tv_sec * 1000 + t.tv_usec / 1000; };
        say("cpu " + std::to_string(ms(after.ru_utime) + ms(after.ru_stime) - ms(before.ru_utime) -
                                    ms(before.ru_stime)));
        for (int fd : spent)
            ::close(fd);
        loop();
        return 0;
    }
    if (mode == "mapping" && argc > 3) {
        std::size_t size = std::stoul(argv[3]);
        tnamedmapping mapping = tnamedmapping::create(argv[2], size);
        tmappedview view = mapping.map(true);
        for (std::size_t i = 0; view && i < view.size(); ++i)
            view.data()[i] = static_cast<std::uint8_t>(i % 251);
        say(view ? "ready" : "failed");
        loop();
        return 0;
    }
    if (mode == "lock" && argc > 2) {
        tinstancelock lock(argv[2]);
        say(std::string("lock ") + (lock.acquired() ? "1" : "0"));
        loop();
        return 0;
    }
    if (mode == "server" && argc > 3) {
        tconversationserver server(argv[2], argv[3], [](std::string_view command) {
            say("command " + std::string(command));
            if (command == "Sleep")
                std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            return command != "Refuse";
        });
        say(std::string("server ") + (server.registered() ? "1" : "0"));
        loop();
        return 0;
    }
    if (mode == "registrywriter" && argc > 2) {
        // Rewrites one large value over and over until killed, each time all of one digit.
        tregistry registry(argv[2]);
        say("writing");
        for (int round = 0;; ++round) {
            registry.writestring(thive::currentuser, "Software\\Test", "Big",
                                 std::string(200000, static_cast<char>('0' + round % 10)));
        }
    }
    if (mode == "xwindow" && argc > 3) {
        // Shows an X window with our process id after the given delay in milliseconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(argv[3])));
        txwindow::toptions options;
        options.title = argv[2];
        options.pid = ::getpid();
        txwindow window(options);
        say("xwindow " + std::to_string(window.id()));
        loop();
        return 0;
    }
    say("unknown mode");
    return 2;
}
