#include "peerprocess.h"

#include "platform/messageframe.h"
#include "platform/messages.h"
#include "platform/messagewindow.h"
#include "platform/problemreport.h"
#include "platform/runtimedirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace platform;
using namespace std::chrono_literals;

namespace {

std::int64_t startwindowpeer(tpeerprocess& peer) {
    std::string line = peer.expect("handle ");
    return line.empty() ? -1 : std::stoll(line.substr(7));
}

// Pumps our own port until the condition holds or two seconds pass.
template <typename condition> bool pumpuntil(condition done) {
    auto deadline = std::chrono::steady_clock::now() + 2s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        tmessageport::current().waitandpump(20ms);
    }
    return true;
}

TEST(messages, sendanswersacrossprocesses) {
    tpeerprocess peer({"window"});
    std::int64_t window = startwindowpeer(peer);
    ASSERT_GT(window, 0);
    EXPECT_LE(window, 0x7FFFFFFF);
    EXPECT_TRUE(iswindow(window));
    EXPECT_EQ(sendmessage(window, 0x500, 21), 42);
    EXPECT_EQ(sendmessage(window, 0x500, 1000000), 2000000);
}

// The peer answers 0x501 by sending 0x502 back to us while we still wait; our handler sends
// 0x500 to the peer while the peer waits in turn. Every level is dispatched inside a wait.
TEST(messages, nestedsendsinbothdirections) {
    tpeerprocess peer({"window"});
    std::int64_t window = startwindowpeer(peer);
    int nested = 0;
    tmessagewindow ours([&](const tmessage& m) -> std::int64_t {
        if (m.message != 0x502)
            return 0;
        ++nested;
        return sendmessage(window, 0x500, m.wparam) + 1;
    });
    EXPECT_EQ(sendmessage(window, 0x501, 5, ours.handle()), 1011);
    EXPECT_EQ(nested, 1);
    // The same again on the kept connections.
    EXPECT_EQ(sendmessage(window, 0x501, 7, ours.handle()), 1015);
}

// The peer posts 0x50B to us and then sends 0x50C, while we wait for its answer: the sent one is
// dispatched inside the wait, the posted one only at our next pump.
TEST(messages, postsarenotdispatchedinsideawait) {
    tpeerprocess peer({"window"});
    std::int64_t window = startwindowpeer(peer);
    int posted = 0;
    tmessagewindow ours([&](const tmessage& m) -> std::int64_t {
        if (m.message == 0x50B)
            ++posted;
        return m.message == 0x50C ? 100 + posted : 0;
    });
    EXPECT_EQ(sendmessage(window, 0x50A, 0, ours.handle()), 100);
    EXPECT_EQ(posted, 0);
    EXPECT_TRUE(pumpuntil([&] { return posted == 1; }));
}

TEST(messages, postskeeptheirorderandwindowtextcrossesprocesses) {
    tpeerprocess peer({"window"});
    std::int64_t window = startwindowpeer(peer);
    for (int i = 1; i <= 5; ++i)
        EXPECT_TRUE(postmessage(window, 0x505, i));
    EXPECT_TRUE(pumpuntil([&] { return getwindowtext(window) == "1,2,3,4,5,"; }));

    EXPECT_TRUE(setwindowtext(window, "日本語 text"));
    EXPECT_EQ(getwindowtext(window), "日本語 text");
    EXPECT_EQ(getwindowtext(window, 3), "日");
    EXPECT_TRUE(setwindowtext(window, std::string(300, 'x')));
    EXPECT_EQ(getwindowtext(window).size(), 255u);
    EXPECT_TRUE(setwindowtext(window, ""));
    EXPECT_EQ(getwindowtext(window), "");
}

TEST(messages, broadcastreachestoplevelwindowsonly) {
    tpeerprocess first({"window"}), second({"window"});
    std::int64_t a = startwindowpeer(first), b = startwindowpeer(second);
    int toplevel = 0, child = 0;
    tmessagewindow top([&](const tmessage& m) -> std::int64_t {
        toplevel += m.message == 0x507;
        return 0;
    });
    tmessagewindow slot(
        [&](const tmessage& m) -> std::int64_t {
            child += m.message == 0x507;
            return 0;
        },
        tmessagewindow::tkind::child);
    broadcastmessage(0x507);
    EXPECT_EQ(sendmessage(a, 0x506), 1);
    EXPECT_EQ(sendmessage(b, 0x506), 1);
    EXPECT_EQ(toplevel, 1);
    EXPECT_EQ(child, 0);
}

TEST(messages, handlesofkilledordestroyedwindowsarestale) {
    tpeerprocess peer({"window"});
    std::int64_t window = startwindowpeer(peer);
    ASSERT_EQ(sendmessage(window, 0x500, 1), 2); // a kept connection exists now
    peer.kill();
    EXPECT_FALSE(iswindow(window));
    EXPECT_EQ(sendmessage(window, 0x500, 1), 0);
    EXPECT_FALSE(postmessage(window, 0x505, 1));
    EXPECT_EQ(getwindowtext(window), "");
    EXPECT_FALSE(setwindowtext(window, "x"));

    auto own = std::make_unique<tmessagewindow>();
    std::int64_t handle = own->handle();
    EXPECT_TRUE(iswindow(handle));
    own.reset();
    EXPECT_FALSE(iswindow(handle));
    for (std::int64_t bad : {-1LL, 0LL, 0x80000000LL})
        EXPECT_FALSE(iswindow(bad)) << bad;
}

TEST(messages, sendwithtimeoutgivesupandtheconnectionrecovers) {
    tpeerprocess peer({"window"});
    std::int64_t window = startwindowpeer(peer);
    std::int64_t answer = -5;
    EXPECT_FALSE(sendmessagetimeout(window, 0x508, 0, 0, 100ms, &answer));
    EXPECT_TRUE(sendmessagetimeout(window, 0x500, 4, 0, 5000ms, &answer));
    EXPECT_EQ(answer, 8);
}

TEST(messages, windowsofanotherthreadanswer) {
    std::int64_t handle = 0;
    std::atomic<bool> stop{false};
    std::thread owner([&] {
        tmessagewindow window([](const tmessage& m) -> std::int64_t { return m.wparam + 1; });
        handle = window.handle();
        while (!stop)
            tmessageport::current().waitandpump(10ms);
    });
    while (handle == 0)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(sendmessage(handle, 0x400, 41), 42);
    stop = true;
    owner.join();
    EXPECT_FALSE(iswindow(handle));
}

// Bytes written straight onto a window's socket: whatever they are, the receiver drops them with
// a line, closes that connection and goes on answering.
TEST(messages, malformedmessagesaredroppedwithoutharm) {
    tpeerprocess peer({"window"});
    std::int64_t window = startwindowpeer(peer);
    const std::string path = (runtimedirectory() / ("w." + std::to_string(window))).string();

    tframe wrongtarget;
    wrongtarget.target = static_cast<std::uint32_t>(window) ^ 1;
    std::vector<std::uint8_t> misdirected;
    encodeframe(wrongtarget, misdirected);
    tframe big;
    big.target = static_cast<std::uint32_t>(window);
    std::vector<std::uint8_t> oversized;
    encodeframe(big, oversized);
    oversized[36] = 0xFF, oversized[37] = 0xFF, oversized[38] = 0xFF;

    const std::vector<std::vector<std::uint8_t>> cases = {
        {'h', 'e', 'l', 'l', 'o', 0, 1, 2},
        oversized,
        misdirected,
        std::vector<std::uint8_t>(100, 0xFF),
    };
    for (const auto& bytes : cases) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        char c;
        EXPECT_LE(::read(fd, &c, 1), 0) << "the receiver closes the connection";
        ::close(fd);
        EXPECT_FALSE(peer.expect("problem Dropped").empty());
        EXPECT_EQ(sendmessage(window, 0x500, 3), 6);
    }
}

// Only as root can the test take another user's identity: a connection made by another user is
// refused even when the folder's permissions let it through. The test works in a runtime folder
// of its own, so that opening it for a moment never touches the folder other suites share.
TEST(messages, peersofanotheruserarerefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to connect as another user";
    const std::filesystem::path scratch = "/tmp/peercred-" + std::to_string(::getpid());
    std::filesystem::remove_all(scratch);
    ASSERT_EQ(::mkdir(scratch.c_str(), 0700), 0);
    const char* previous = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved = previous ? previous : "";
    ::setenv("XDG_RUNTIME_DIR", scratch.c_str(), 1);

    tpeerprocess peer({"window"});
    std::int64_t window = startwindowpeer(peer);
    const std::filesystem::path folder = runtimedirectory();
    const std::string path = (folder / ("w." + std::to_string(window))).string();
    ::chmod(scratch.c_str(), 0711);
    ::chmod(folder.c_str(), 0711);
    ::chmod(path.c_str(), 0777);
    pid_t child = ::fork();
    if (child == 0) {
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(3);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            ::_exit(4);
        tframe frame;
        frame.target = static_cast<std::uint32_t>(window);
        frame.message = 0x500;
        std::vector<std::uint8_t> bytes;
        encodeframe(frame, bytes);
        (void)!::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        char c;
        ::_exit(::read(fd, &c, 1) <= 0 ? 0 : 5); // closed (or reset): no answer
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ::chmod(folder.c_str(), 0700);
    ::chmod(scratch.c_str(), 0700);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(peer.expect("problem Refused").empty());
    peer.kill();
    if (previous)
        ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
    std::filesystem::remove_all(scratch);
}

} // namespace

namespace {

// A raw connection to a window's socket, as a program of ours would make it.
int connectraw(std::int64_t window) {
    const std::string path = (runtimedirectory() / ("w." + std::to_string(window))).string();
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

// Ten clients that send request after request and never read the answers cannot stall the
// window's thread: their answers wait in their own queues, a client whose queue overflows is
// dropped, and a legitimate request is answered meanwhile.
TEST(messages, clientsthatneverreadtheiranswersstallnobody) {
    std::vector<std::string> problems;
    setproblemreceiver([&](std::string_view line) { problems.emplace_back(line); });
    tmessagewindow window([](const tmessage& m) { return static_cast<std::int64_t>(m.wparam); });
    const auto handle = static_cast<std::uint32_t>(window.handle());
    std::atomic<bool> stop = false;
    std::atomic<int> flooding = 0;
    std::vector<std::thread> flooders;
    for (int i = 0; i < 10; ++i) {
        flooders.emplace_back([&, handle] {
            const int fd = connectraw(handle);
            if (fd < 0)
                return;
            tframe request;
            request.kind = tframekind::send;
            request.target = handle;
            request.message = 0x500;
            std::vector<std::uint8_t> frame, bytes;
            encodeframe(request, frame);
            for (int n = 0; n < 20000; ++n)
                bytes.insert(bytes.end(), frame.begin(), frame.end());
            ++flooding;
            // Blocking writes: they go on as long as the window reads, and end with the
            // connection.
            timeval limit{2, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
            [[maybe_unused]] ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            while (!stop)
                std::this_thread::sleep_for(10ms);
            ::close(fd);
        });
    }
    std::atomic<bool> answered = false;
    std::int64_t answer = 0;
    std::thread legitimate([&] {
        while (flooding < 10)
            std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(300ms);
        answered = sendmessagetimeout(handle, 0x501, 42, 0, 3s, &answer);
    });
    const auto end = std::chrono::steady_clock::now() + 6s;
    while (!answered && std::chrono::steady_clock::now() < end)
        tmessageport::current().waitandpump(10ms);
    legitimate.join();
    stop = true;
    for (auto& flooder : flooders)
        flooder.join();
    setproblemreceiver({});
    EXPECT_TRUE(answered);
    EXPECT_EQ(answer, 42);
    EXPECT_GE(std::count_if(problems.begin(), problems.end(),
                            [](const std::string& line) {
                                return line.find("does not read its answers") != std::string::npos;
                            }),
              1);
}

// A window whose process has no descriptor left does not spin on the connection it cannot take:
// it waits, and takes it once descriptors are free again.
TEST(messages, awindowoutofdescriptorsbacksoff) {
    tpeerprocess peer({"crowdedwindow"});
    const std::int64_t window = startwindowpeer(peer);
    ASSERT_FALSE(peer.expect("full").empty());
    const int waiting = connectraw(window); // lies in the backlog, never accepted for now
    ASSERT_GE(waiting, 0);
    peer.send("g");
    std::string cpu;
    int said = 0; // the shortage is said once, not at every retry
    for (std::string line; cpu.empty() && !(line = peer.readline()).empty();) {
        said += line.starts_with("problem Out of file descriptors");
        if (line.starts_with("cpu "))
            cpu = line;
    }
    ASSERT_FALSE(cpu.empty());
    EXPECT_LT(std::stoi(cpu.substr(4)), 500) << "processor time in 1.5 s at the descriptor limit";
    EXPECT_EQ(said, 1);
    EXPECT_EQ(sendmessage(window, 0x500, 3), 6);
    ::close(waiting);
}

// A synchronous send does not wait for ever: past its bound the receiver is reported as not
// answering and the answer is 0.
TEST(messages, asendtoahungwindowisboundedandreported) {
    tpeerprocess peer({"window"});
    const std::int64_t window = startwindowpeer(peer);
    std::vector<std::string> problems;
    setproblemreceiver([&](std::string_view line) { problems.emplace_back(line); });
    const auto bound = sendmessagebound();
    setsendmessagebound(300ms);
    EXPECT_EQ(sendmessage(window, 0x508), 0); // the peer sleeps 1.5 s on it
    setsendmessagebound(bound);
    setproblemreceiver({});
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("did not answer message 0x0508"), std::string::npos) << problems[0];
    EXPECT_EQ(sendmessage(window, 0x500, 3), 6);
}
