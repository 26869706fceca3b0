/*
 * Carries window messages between threads and processes of the same user over Unix stream sockets
 * in the per-user runtime folder, with one listening socket per window named after its handle.
 * Each thread gets its own port. Its inner epoll set watches listening sockets, accepted
 * connections and the pause timer; its outer set, whose descriptor an event loop waits on, watches
 * the inner set and a wake eventfd. A send goes out as a frame and blocks until its reply, serving
 * messages for the thread's own windows meanwhile, while posts are queued and run by pump.
 * Messages to a window of the same port skip the sockets and go straight to its handler.
 */
#include "platform/messageport.h"

#include "platform/messageframe.h"
#include "platform/problemreport.h"
#include "platform/runtimedirectory.h"

#include <cerrno>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <poll.h>
#include <stdexcept>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform {

namespace {

using clock = std::chrono::steady_clock;

// A post must not wait for ever when its receiver has stopped reading.
constexpr int postwritetimeoutms = 2000;
// Replies never wait: what a sender has not read yet waits in its connection's queue, and a
// sender that lets more than this pile up (it sends and never reads) loses its connection.
constexpr std::size_t maxqueuedreplies = 256 * 1024;
// How long a window stops taking connections when the process has run out of descriptors.
constexpr int acceptpausems = 100;
// The epoll id of the timer that ends such a pause.
constexpr std::uint64_t pausetimerid = ~std::uint64_t{0};

// Takes a signed value, so negative handles and values above 31 bits are refused before any cast
// to uint32.
bool validhandle(std::int64_t window) {
    return window > 0 && window <= maxwindowhandle;
}

// Handle 42 gives "<folder>/w.42". Without a runtime folder the result is empty, which
// fillsockaddr then refuses.
std::string socketpath(std::uint32_t handle) {
    std::filesystem::path folder = runtimedirectory();
    if (folder.empty())
        return {};
    return (folder / ("w." + std::to_string(handle))).string();
}

bool fillsockaddr(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // The path and its terminating zero must fit in sun_path. The memset leaves every byte after
    // it zero.
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// -1 stands for no deadline, which poll takes as waiting for ever. A passed deadline gives 0,
// which callers take as a time-out. Parts of a millisecond are truncated, so 0.9 ms left reads as
// 0.
int remainingms(clock::time_point deadline) {
    if (deadline == clock::time_point::max())
        return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// A negative timeout means no deadline at all.
clock::time_point deadlineafter(int timeoutms) {
    return timeoutms < 0 ? clock::time_point::max()
                         : clock::now() + std::chrono::milliseconds(timeoutms);
}

// Writes all bytes to a non-blocking socket, waiting for room until the deadline.
bool writeall(int fd, const std::vector<std::uint8_t>& bytes, clock::time_point deadline) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        // send made no progress (EAGAIN, or a zero return), so wait for room. A passed deadline, a
        // poll time-out or a poll error gives up with the stream possibly part-written; transmit
        // then drops that connection.
        pollfd p{fd, POLLOUT, 0};
        int wait = remainingms(deadline);
        if (wait == 0 || ::poll(&p, 1, wait) <= 0)
            return false;
    }
    return true;
}

// connected and busy prove a listening window. refused means a socket file with no listener.
// nowindow covers no file, a bad path and a failed socket.
enum class connectresult { connected, busy, refused, nowindow };

// Connects to a window's socket without ever blocking. A full backlog (busy) still proves that
// the window exists.
connectresult connectto(std::uint32_t handle, int& fd) {
    // fd stays -1 unless connected, so callers close it only when it is non-negative.
    fd = -1;
    sockaddr_un address;
    if (!fillsockaddr(socketpath(handle), address))
        return connectresult::nowindow;
    int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0)
        return connectresult::nowindow;
    if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        fd = s;
        return connectresult::connected;
    }
    int error = errno;
    ::close(s);
    // On Linux, a non-blocking connect to a Unix socket whose backlog is full fails with EAGAIN
    // instead of waiting.
    if (error == EAGAIN)
        return connectresult::busy;
    return error == ECONNREFUSED ? connectresult::refused : connectresult::nowindow;
}

// Draws a non-zero 31-bit handle. If getrandom fails, it falls back to the clock's tick count. The
// mask keeps the value within maxwindowhandle, and a zero draw is retried.
std::uint32_t randomhandle() {
    std::uint32_t value = 0;
    while (value == 0) {
        if (::getrandom(&value, sizeof value, 0) != sizeof value)
            value = static_cast<std::uint32_t>(clock::now().time_since_epoch().count());
        value &= maxwindowhandle;
    }
    return value;
}

// The handler is held through a shared_ptr so that dispatch can keep its own copy alive while that
// handler replaces itself through sethandler or destroys its own window.
struct windowentry {
    int listenfd = -1;
    std::uint64_t listenid = 0;
    std::string path;
    bool toplevel = true;
    std::string text;
    std::shared_ptr<tmessagehandler> handler;
};

// A connection that another thread made to one of our windows.
struct incoming {
    // The key in connections and the connection's epoll id. It comes from the same counter as
    // listener ids, so the two never clash.
    std::uint64_t id = 0;
    int fd = -1;
    // The window whose listening socket accepted this connection; a frame for any other target
    // drops it.
    std::uint32_t window = 0;
    // Received bytes not yet decoded into frames.
    std::vector<std::uint8_t> buffer;
    std::vector<std::uint8_t> outbox; // replies the sender has not taken yet
    // Set once by closeincoming, so later calls made through shared_ptrs still held elsewhere do
    // nothing.
    bool closed = false;
};

// A connection of ours to another thread's window, kept for the next message to it.
struct outgoing {
    int fd = -1;
    std::vector<std::uint8_t> buffer;
    // Set once by dropoutgoing; awaitreply checks it after a nested call may have dropped the
    // connection.
    bool closed = false;
};

// A post waiting for pump; posts carry no text.
struct queuedpost {
    std::uint32_t target;
    std::uint32_t message;
    std::uint64_t wparam;
    std::int64_t lparam;
};

} // namespace

// Holds everything of one port. No member takes a lock, so a port belongs to the thread that uses
// it, which current() arranges by making one per thread.
class tmessageport::state {
public:
    state() {
        inner = ::epoll_create1(EPOLL_CLOEXEC);
        outer = ::epoll_create1(EPOLL_CLOEXEC);
        wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        pausetimer = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        if (inner < 0 || outer < 0 || wake < 0 || pausetimer < 0)
            throw std::runtime_error("message port: cannot create its descriptors");
        // When the inner set is ready, outer becomes readable. A single descriptor, outer,
        // therefore tells an event loop that connections, messages, the pause timer or queued
        // posts are waiting.
        watch(outer, inner, 0);
        watch(outer, wake, 0);
        // The pause timer is watched under its reserved id, which takeincoming tells apart from
        // listener and connection ids.
        watch(inner, pausetimer, pausetimerid);
    }

    ~state() {
        // destroywindow erases the entry, so this loops until the map is empty. Along the way it
        // unlinks each socket file and closes that window's connections.
        while (!windows.empty())
            destroywindow(windows.begin()->first);
        // Only connections that no window's teardown has already closed remain here.
        for (auto& [id, connection] : connections)
            ::close(connection->fd);
        for (auto& [handle, connection] : outgoings)
            ::close(connection->fd);
        ::close(pausetimer);
        ::close(wake);
        ::close(outer);
        ::close(inner);
    }

    // Changes the watch of a descriptor that is already added. EPOLLOUT is asked for only while an
    // outbox waits; otherwise a writable socket would wake the level-triggered loop again and
    // again.
    static void watchwrites(int epoll, int fd, std::uint64_t id, bool writes) {
        epoll_event event{};
        event.events = writes ? std::uint32_t{EPOLLIN | EPOLLOUT} : std::uint32_t{EPOLLIN};
        event.data.u64 = id;
        ::epoll_ctl(epoll, EPOLL_CTL_MOD, fd, &event);
    }

    static void watch(int epoll, int fd, std::uint64_t id) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = id;
        ::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event);
    }

    // ---- windows ----

    std::uint32_t createwindow(bool toplevel, std::string text, tmessagehandler handler) {
        std::filesystem::path folder = runtimedirectory();
        if (folder.empty())
            throw std::runtime_error("message port: no private runtime folder");
        // Up to 64 draws. A draw whose name already exists fails the link below and is retried.
        for (int attempt = 0; attempt < 64; ++attempt) {
            const std::uint32_t handle = randomhandle();
            const std::string path = socketpath(handle);
            // The socket is bound and listening under a temporary name and then linked under
            // its handle, so a connect to an existing handle never finds it not yet listening:
            // a refused connection always means a dead owner.
            const std::string temporary =
                (folder / ("t." + std::to_string(handle) + "." + std::to_string(::getpid())))
                    .string();
            sockaddr_un address;
            // Both names are checked for length. The address keeps the temporary name, which is
            // the one bound.
            if (!fillsockaddr(path, address) || !fillsockaddr(temporary, address))
                throw std::runtime_error("message port: runtime folder path too long");
            int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0)
                throw std::runtime_error("message port: cannot make a socket");
            ::unlink(temporary.c_str());
            if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
                ::listen(fd, 128) != 0) {
                ::close(fd);
                ::unlink(temporary.c_str());
                throw std::runtime_error("message port: cannot listen");
            }
            // link fails when the name exists, so claiming a handle is atomic among processes: of
            // two creators that draw the same handle, only one wins.
            const bool linked = ::link(temporary.c_str(), path.c_str()) == 0;
            ::unlink(temporary.c_str());
            if (!linked) {
                ::close(fd);
                continue; // the handle is taken: draw another
            }
            windowentry entry;
            entry.listenfd = fd;
            entry.listenid = nextid++;
            entry.path = path;
            entry.toplevel = toplevel;
            entry.text = std::move(text);
            // Shared between this entry and any dispatch running at the moment it is replaced.
            entry.handler = std::make_shared<tmessagehandler>(std::move(handler));
            listeners[entry.listenid] = handle;
            watch(inner, fd, entry.listenid);
            windows.emplace(handle, std::move(entry));
            return handle;
        }
        throw std::runtime_error("message port: no free window handle");
    }

    void destroywindow(std::uint32_t handle) {
        auto found = windows.find(handle);
        if (found == windows.end())
            return;
        windowentry& entry = found->second;
        ::unlink(entry.path.c_str());
        ::epoll_ctl(inner, EPOLL_CTL_DEL, entry.listenfd, nullptr);
        ::close(entry.listenfd);
        listeners.erase(entry.listenid);
        windows.erase(found);
        // The connections are collected first, because closeincoming erases from connections and
        // would invalidate this loop's iterator.
        std::vector<std::shared_ptr<incoming>> dropped;
        for (auto& [id, connection] : connections) {
            if (connection->window == handle)
                dropped.push_back(connection);
        }
        for (auto& connection : dropped)
            closeincoming(connection);
    }

    // ---- receiving ----

    void closeincoming(const std::shared_ptr<incoming>& connection) {
        if (connection->closed)
            return;
        connection->closed = true;
        ::epoll_ctl(inner, EPOLL_CTL_DEL, connection->fd, nullptr);
        ::close(connection->fd);
        // This may drop the map's reference. Callers hold their own shared_ptr, as takeincoming
        // does with `keep`, so the object lives until they return.
        connections.erase(connection->id);
    }

    // Accepts until accept4 fails (EAGAIN once the backlog is empty), taking every waiting connect
    // in one readiness event.
    void acceptall(std::uint32_t handle, int listenfd) {
        for (;;) {
            int fd = ::accept4(listenfd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                // Out of descriptors, the waiting connection stays waiting and the socket stays
                // readable: stop watching it for a moment instead of spinning on it.
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                    pauseaccepting(handle, listenfd);
                return;
            }
            starved = false;
            ucred peer{};
            socklen_t length = sizeof peer;
            // Only peers with this process's effective user id are taken. A failed getsockopt
            // refuses the peer as well.
            if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
                peer.uid != ::geteuid()) {
                reportproblem("Refused a connection from another user (Error)");
                ::close(fd);
                continue;
            }
            auto connection = std::make_shared<incoming>();
            connection->id = nextid++;
            connection->fd = fd;
            connection->window = handle;
            connections[connection->id] = connection;
            watch(inner, fd, connection->id);
        }
    }

    void pauseaccepting(std::uint32_t handle, int listenfd) {
        // Said once until a connection is taken again, not at every retry.
        if (!starved)
            reportproblem("Out of file descriptors: new connections wait (Error)");
        starved = true;
        ::epoll_ctl(inner, EPOLL_CTL_DEL, listenfd, nullptr);
        paused.push_back(handle);
        itimerspec due{};
        // A one-shot timer of 100 * 1000000 = 100000000 ns. it_interval stays zero, and the value
        // stays under a second, so tv_sec stays 0. A later pause re-arms the timer, moving the
        // resume of every paused window.
        due.it_value.tv_nsec = acceptpausems * 1000000L;
        ::timerfd_settime(pausetimer, 0, &due, nullptr);
    }

    void resumeaccepting() {
        std::uint64_t expirations = 0;
        // Reading the expiration count clears the timer's readiness; otherwise inner would stay
        // readable.
        [[maybe_unused]] ssize_t n = ::read(pausetimer, &expirations, sizeof expirations);
        // Windows destroyed during the pause are skipped. If descriptors are still short, the next
        // accept simply pauses again.
        for (std::uint32_t handle : std::exchange(paused, {})) {
            auto window = windows.find(handle);
            if (window != windows.end())
                watch(inner, window->second.listenfd, window->second.listenid);
        }
    }

    void readincoming(const std::shared_ptr<incoming>& connection) {
        std::uint8_t chunk[65536];
        ssize_t n = ::recv(connection->fd, chunk, sizeof chunk, 0);
        // A readiness with nothing to read, or an interruption: the level-triggered watch reports
        // the socket again.
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        // 0 means the peer closed; any other error also closes the connection.
        if (n <= 0) {
            closeincoming(connection);
            return;
        }
        connection->buffer.insert(connection->buffer.end(), chunk, chunk + n);
        // Handles every complete frame in the buffer. A frame's handler may close this connection,
        // for instance by destroying the window, and that ends the loop.
        while (!connection->closed) {
            tdecoded decoded = decodeframe(connection->buffer);
            if (decoded.state == tdecodestate::incomplete)
                return;
            if (decoded.state == tdecodestate::malformed) {
                reportproblem(std::string("Dropped a malformed message: ") + decoded.problem +
                              " (Error)");
                closeincoming(connection);
                return;
            }
            // The consumed bytes go before the frame is handled. A handler that sends waits in
            // awaitreply, which runs takeincoming and can re-enter this method for the same
            // connection; without the erase, the frame would be handled twice.
            connection->buffer.erase(connection->buffer.begin(),
                                     connection->buffer.begin() +
                                         static_cast<std::ptrdiff_t>(decoded.consumed));
            handleframe(connection, decoded.frame);
        }
    }

    void reply(const std::shared_ptr<incoming>& connection, std::uint32_t sequence,
               std::int64_t answer, std::string text = {}) {
        if (connection->closed)
            return;
        tframe frame;
        frame.kind = tframekind::reply;
        frame.sequence = sequence;
        frame.lparam = answer;
        frame.text = std::move(text);
        // When replies already wait, the socket was full at the last flush. The new bytes are
        // appended behind them in order and written when EPOLLOUT reports room, so only the limit
        // is checked here.
        const bool waiting = !connection->outbox.empty();
        std::vector<std::uint8_t> bytes;
        encodeframe(frame, bytes);
        connection->outbox.insert(connection->outbox.end(), bytes.begin(), bytes.end());
        if (!waiting)
            flush(connection);
        else if (connection->outbox.size() > maxqueuedreplies)
            dropflooder(connection);
    }

    // Writes what the socket takes now; the rest waits for the socket to have room.
    void flush(const std::shared_ptr<incoming>& connection) {
        std::vector<std::uint8_t>& outbox = connection->outbox;
        std::size_t done = 0;
        while (done < outbox.size()) {
            ssize_t n = ::send(connection->fd, outbox.data() + done, outbox.size() - done,
                               MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            closeincoming(connection);
            return;
        }
        // Only the bytes written leave the outbox. The rest stays in order for the next EPOLLOUT.
        outbox.erase(outbox.begin(), outbox.begin() + static_cast<std::ptrdiff_t>(done));
        // maxqueuedreplies is 256 * 1024 = 262144 bytes still unread by the sender.
        if (outbox.size() > maxqueuedreplies) {
            dropflooder(connection);
            return;
        }
        watchwrites(inner, connection->fd, connection->id, !outbox.empty());
    }

    void dropflooder(const std::shared_ptr<incoming>& connection) {
        reportproblem("Dropped a connection that sends and does not read its answers (Error)");
        closeincoming(connection);
    }

    void handleframe(const std::shared_ptr<incoming>& connection, const tframe& frame) {
        // A connection serves exactly one window, and replies only ever flow the other way, so
        // either mismatch breaks the protocol.
        if (frame.target != connection->window || frame.kind == tframekind::reply) {
            reportproblem("Dropped a message that does not belong on its connection (Error)");
            closeincoming(connection);
            return;
        }
        switch (frame.kind) {
        case tframekind::send: {
            // The sender waits for the answer whatever happens in the handler, so it is
            // answered (with 0) even when the handler throws.
            struct answerguard {
                state* self;
                const std::shared_ptr<incoming>& connection;
                std::uint32_t sequence;
                std::int64_t answer = 0;
                ~answerguard() { self->reply(connection, sequence, answer); }
            } guard{this, connection, frame.sequence};
            // If dispatch throws, answer stays 0. The guard's destructor still replies while the
            // exception continues out of handleframe.
            guard.answer = dispatch(frame.target, frame.message, frame.wparam, frame.lparam,
                                    frame.text, (frame.flags & framebroadcast) != 0);
            break;
        }
        case tframekind::post:
            // A post from another thread joins the same queue as local posts. signalwake makes
            // outer readable, so the event loop comes back to pump.
            posts.push_back({frame.target, frame.message, frame.wparam, frame.lparam});
            signalwake();
            break;
        case tframekind::gettext: {
            auto found = windows.find(frame.target);
            std::string text = found == windows.end() ? std::string() : found->second.text;
            // The answer is the text's length, and the text travels with it.
            reply(connection, frame.sequence, static_cast<std::int64_t>(text.size()),
                  std::move(text));
            break;
        }
        case tframekind::settext: {
            auto found = windows.find(frame.target);
            if (found != windows.end())
                found->second.text = frame.text;
            // The answer is 1 when the text was stored and 0 when the target is unknown.
            reply(connection, frame.sequence, found != windows.end() ? 1 : 0);
            break;
        }
        // Rejected above; listed only so that the switch names every kind.
        case tframekind::reply:
            break;
        }
    }

    std::int64_t dispatch(std::uint32_t handle, std::uint32_t message, std::uint64_t wparam,
                          std::int64_t lparam, std::string_view text, bool broadcast) {
        auto found = windows.find(handle);
        // Unknown windows answer 0, and a broadcast reaches only top-level windows.
        if (found == windows.end() || (broadcast && !found->second.toplevel))
            return 0;
        // The local copy keeps the handler alive even if it replaces itself or destroys its window
        // while running.
        std::shared_ptr<tmessagehandler> handler = found->second.handler;
        if (!handler || !*handler)
            return 0;
        return (*handler)(tmessage{message, wparam, lparam, text});
    }

    // Takes whatever the inner set has ready: new connections and sent messages (dispatched at
    // once), posted messages (queued).
    void takeincoming() {
        epoll_event events[32];
        // A timeout of 0 takes up to 32 ready events without waiting. Anything beyond that stays
        // ready, since watches are level-triggered, for the next call.
        int count = ::epoll_wait(inner, events, 32, 0);
        for (int i = 0; i < count; ++i) {
            const std::uint64_t id = events[i].data.u64;
            if (id == pausetimerid) {
                resumeaccepting();
            } else if (auto listener = listeners.find(id); listener != listeners.end()) {
                auto window = windows.find(listener->second);
                if (window != windows.end())
                    acceptall(listener->second, window->second.listenfd);
            } else if (auto connection = connections.find(id); connection != connections.end()) {
                // A local reference, because flush and readincoming may erase the map's entry
                // while they still use the connection.
                std::shared_ptr<incoming> keep = connection->second;
                // Pending replies are flushed first. The read is skipped if that flush closed the
                // connection.
                if ((events[i].events & EPOLLOUT) && !keep->outbox.empty())
                    flush(keep);
                // Hang-ups and errors also go to readincoming, whose recv reports the close.
                if (!keep->closed && (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)))
                    readincoming(keep);
            }
        }
    }

    void signalwake() {
        std::uint64_t one = 1;
        // Adds 1 to the eventfd counter, which keeps wake, and so outer, readable until clearwake.
        [[maybe_unused]] ssize_t n = ::write(wake, &one, sizeof one);
    }

    void clearwake() {
        std::uint64_t value;
        // Reading an eventfd that is not in semaphore mode resets its counter to zero.
        [[maybe_unused]] ssize_t n = ::read(wake, &value, sizeof value);
    }

    void pump() {
        takeincoming();
        // Cleared after takeincoming and before the posts run, so a post queued by a handler
        // during this pump signals again and is not lost.
        clearwake();
        // Only the posts waiting now: a handler that posts to its own window is served at the
        // next pump, so a window that keeps posting to itself cannot starve the loop.
        std::size_t count = posts.size();
        // Example: with 3 posts queued, a handler that posts once more leaves 4 in the queue; 3
        // run, 1 remains, and the wake is signalled for it.
        while (count-- > 0 && !posts.empty()) {
            queuedpost post = posts.front();
            posts.pop_front();
            dispatch(post.target, post.message, post.wparam, post.lparam, {}, false);
        }
        if (!posts.empty())
            signalwake();
    }

    // ---- sending ----

    std::shared_ptr<outgoing> connection(std::uint32_t handle, clock::time_point deadline) {
        // A cached connection is reused; a broken one shows up only when writing to it fails.
        if (auto found = outgoings.find(handle); found != outgoings.end())
            return found->second;
        for (;;) {
            int fd = -1;
            switch (connectto(handle, fd)) {
            case connectresult::connected: {
                auto made = std::make_shared<outgoing>();
                made->fd = fd;
                outgoings[handle] = made;
                return made;
            }
            case connectresult::refused:
            case connectresult::nowindow:
                // refused and nowindow both end the attempt at once. Only busy is worth waiting
                // for.
                return nullptr;
            case connectresult::busy:
                // A full backlog is retried every millisecond until the deadline. With no deadline
                // it is retried for as long as the backlog stays full.
                if (remainingms(deadline) == 0)
                    return nullptr;
                ::usleep(1000);
                break;
            }
        }
    }

    void dropoutgoing(std::uint32_t handle, const std::shared_ptr<outgoing>& connection) {
        if (connection->closed)
            return;
        connection->closed = true;
        ::close(connection->fd);
        auto found = outgoings.find(handle);
        // The map entry is erased only if it is still this connection, so a replacement made after
        // it stays cached.
        if (found != outgoings.end() && found->second == connection)
            outgoings.erase(found);
    }

    // Writes a request; a cached connection that the peer has closed meanwhile is replaced once.
    std::shared_ptr<outgoing> transmit(std::uint32_t handle, const std::vector<std::uint8_t>& bytes,
                                       clock::time_point deadline) {
        // At most two tries: the first may use the cached connection, and after dropping it
        // connection() makes a fresh one.
        for (int attempt = 0; attempt < 2; ++attempt) {
            std::shared_ptr<outgoing> out = connection(handle, deadline);
            if (!out)
                return nullptr;
            if (writeall(out->fd, bytes, deadline))
                return out;
            dropoutgoing(handle, out);
        }
        return nullptr;
    }

    // Waits for the reply with `sequence`, dispatching messages sent to our own windows
    // meanwhile. False on time-out or a broken connection; the connection is then dropped, since
    // a late reply would otherwise be read as the answer to a later request.
    bool awaitreply(std::uint32_t handle, const std::shared_ptr<outgoing>& out,
                    std::uint32_t sequence, clock::time_point deadline, tframe& answer,
                    bool* timedout) {
        for (;;) {
            if (out->closed)
                return false;
            // Bytes buffered by earlier reads are checked first, so an answer already received
            // returns without polling.
            tdecoded decoded = decodeframe(out->buffer);
            if (decoded.state == tdecodestate::complete) {
                out->buffer.erase(out->buffer.begin(),
                                  out->buffer.begin() +
                                      static_cast<std::ptrdiff_t>(decoded.consumed));
                // Anything other than the awaited reply means the stream no longer matches the
                // requests on it.
                if (decoded.frame.kind == tframekind::reply && decoded.frame.sequence == sequence) {
                    answer = std::move(decoded.frame);
                    return true;
                }
                reportproblem("Dropped an unexpected answer (Error)");
                dropoutgoing(handle, out);
                return false;
            }
            if (decoded.state == tdecodestate::malformed) {
                reportproblem(std::string("Dropped a malformed answer: ") + decoded.problem +
                              " (Error)");
                dropoutgoing(handle, out);
                return false;
            }
            // inner is watched too, so that messages sent to our own windows while we wait are
            // served. Two threads sending to each other at once would otherwise each wait for the
            // other until the deadline.
            pollfd fds[2] = {{out->fd, POLLIN, 0}, {inner, POLLIN, 0}};
            int wait = remainingms(deadline);
            if (wait == 0) {
                if (timedout)
                    *timedout = true;
                dropoutgoing(handle, out);
                return false;
            }
            int ready = ::poll(fds, 2, wait);
            if (ready < 0 && errno != EINTR) {
                dropoutgoing(handle, out);
                return false;
            }
            // An interruption, or a poll that timed out, loops back. A passed deadline is then
            // caught by the wait == 0 check.
            if (ready <= 0)
                continue;
            if (fds[0].revents) {
                std::uint8_t chunk[65536];
                ssize_t n = ::recv(out->fd, chunk, sizeof chunk, 0);
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                    dropoutgoing(handle, out);
                    return false;
                }
                if (n > 0)
                    out->buffer.insert(out->buffer.end(), chunk, chunk + n);
            }
            if (fds[1].revents)
                takeincoming();
        }
    }

    bool request(tframe frame, int timeoutms, tframe& answer, bool* timedout = nullptr) {
        const clock::time_point deadline = deadlineafter(timeoutms);
        // The sequence pairs the request with its reply; the counter wraps around after 2^32
        // requests.
        frame.sequence = nextsequence++;
        std::vector<std::uint8_t> bytes;
        encodeframe(frame, bytes);
        std::shared_ptr<outgoing> out = transmit(frame.target, bytes, deadline);
        // A missing connection or a failed write returns false without setting timedout. Only a
        // wait for the reply that runs out reports a time-out.
        return out && awaitreply(frame.target, out, frame.sequence, deadline, answer, timedout);
    }

    // Watches listening sockets, accepted connections and the pause timer.
    int inner = -1;
    // Watches inner and wake; its descriptor is the one fd() hands out.
    int outer = -1;
    // Its counter is non-zero while posts may be waiting.
    int wake = -1;
    int pausetimer = -1;
    std::vector<std::uint32_t> paused; // windows whose listening socket waits for the timer
    bool starved = false;              // out of descriptors since the last connection taken
    std::unordered_map<std::uint32_t, windowentry> windows;
    // Maps a listener's epoll id to its window's handle.
    std::unordered_map<std::uint64_t, std::uint32_t> listeners;
    std::unordered_map<std::uint64_t, std::shared_ptr<incoming>> connections;
    std::unordered_map<std::uint32_t, std::shared_ptr<outgoing>> outgoings;
    std::deque<queuedpost> posts;
    // Shared by listener and connection ids, which therefore never collide in the inner set.
    std::uint64_t nextid = 1;
    std::uint32_t nextsequence = 1;
};

tmessageport::tmessageport() : state_(std::make_unique<state>()) {}
tmessageport::~tmessageport() = default;

tmessageport& tmessageport::current() {
    // One port per thread, made on first use and destroyed when the thread exits, which removes
    // that thread's windows and their socket files.
    static thread_local std::unique_ptr<tmessageport> port(new tmessageport());
    return *port;
}

int tmessageport::fd() const {
    // Readable whenever pump has something to do.
    return state_->outer;
}

void tmessageport::pump() {
    state_->pump();
}

bool tmessageport::waitandpump(std::chrono::milliseconds timeout) {
    pollfd p{state_->outer, POLLIN, 0};
    // A negative timeout waits for ever. The result tells whether pump ran.
    int ready = ::poll(&p, 1, timeout.count() < 0 ? -1 : static_cast<int>(timeout.count()));
    if (ready > 0)
        state_->pump();
    return ready > 0;
}

std::int64_t tmessageport::send(std::int64_t window, std::uint32_t message, std::uint64_t wparam,
                                std::int64_t lparam, std::string_view text, int timeoutms,
                                bool* delivered, bool broadcast) {
    if (delivered)
        *delivered = false;
    // Invalid handles and over-long text return 0 without sending anything.
    if (!validhandle(window) || text.size() > framemaxtext)
        return 0;
    const auto handle = static_cast<std::uint32_t>(window);
    // A window of this port is called directly, with no socket and no timeout. A broadcast that
    // reaches a child window returns 0 with delivered left false.
    if (auto found = state_->windows.find(handle); found != state_->windows.end()) {
        if (broadcast && !found->second.toplevel)
            return 0;
        if (delivered)
            *delivered = true;
        return state_->dispatch(handle, message, wparam, lparam, text, false);
    }
    tframe frame;
    frame.kind = tframekind::send;
    frame.flags = broadcast ? framebroadcast : 0;
    frame.target = handle;
    frame.message = message;
    frame.wparam = wparam;
    frame.lparam = lparam;
    frame.text = std::string(text);
    tframe answer;
    // On failure the answer is 0 and delivered stays false; delivered is what tells this apart
    // from a handler that answered 0.
    if (!state_->request(std::move(frame), timeoutms, answer))
        return 0;
    if (delivered)
        *delivered = true;
    return answer.lparam;
}

bool tmessageport::post(std::int64_t window, std::uint32_t message, std::uint64_t wparam,
                        std::int64_t lparam) {
    if (!validhandle(window))
        return false;
    const auto handle = static_cast<std::uint32_t>(window);
    // Local posts go straight into the queue and run at the next pump.
    if (state_->windows.count(handle)) {
        state_->posts.push_back({handle, message, wparam, lparam});
        state_->signalwake();
        return true;
    }
    tframe frame;
    frame.kind = tframekind::post;
    frame.target = handle;
    frame.message = message;
    frame.wparam = wparam;
    frame.lparam = lparam;
    std::vector<std::uint8_t> bytes;
    encodeframe(frame, bytes);
    // Only the write is waited for, at most 2000 ms. true means the bytes were written, not that
    // the post was handled.
    return state_->transmit(handle, bytes, deadlineafter(postwritetimeoutms)) != nullptr;
}

std::string tmessageport::gettext(std::int64_t window, std::size_t maximum, int timeoutms,
                                  bool* timedout) {
    if (timedout)
        *timedout = false;
    std::string text;
    if (!validhandle(window))
        return text;
    const auto handle = static_cast<std::uint32_t>(window);
    if (auto found = state_->windows.find(handle); found != state_->windows.end()) {
        text = found->second.text;
    } else {
        tframe frame;
        frame.kind = tframekind::gettext;
        frame.target = handle;
        tframe answer;
        if (state_->request(std::move(frame), timeoutms, answer, timedout))
            text = std::move(answer.text);
    }
    // Truncation applies to local and remote text alike; a maximum of 0 gives an empty string.
    if (text.size() > maximum)
        text.resize(maximum);
    return text;
}

bool tmessageport::settext(std::int64_t window, std::string_view text, int timeoutms) {
    if (!validhandle(window) || text.size() > framemaxtext)
        return false;
    const auto handle = static_cast<std::uint32_t>(window);
    if (auto found = state_->windows.find(handle); found != state_->windows.end()) {
        found->second.text = std::string(text);
        return true;
    }
    tframe frame;
    frame.kind = tframekind::settext;
    frame.target = handle;
    frame.text = std::string(text);
    tframe answer;
    // The remote side answers 1 only when it stored the text.
    return state_->request(std::move(frame), timeoutms, answer) && answer.lparam == 1;
}

bool tmessageport::iswindow(std::int64_t window) {
    if (!validhandle(window))
        return false;
    const auto handle = static_cast<std::uint32_t>(window);
    if (state_->windows.count(handle))
        return true;
    int fd = -1;
    connectresult result = connectto(handle, fd);
    if (fd >= 0)
        ::close(fd);
    // A full backlog still proves the window exists.
    return result == connectresult::connected || result == connectresult::busy;
}

void tmessageport::broadcast(std::uint32_t message, std::uint64_t wparam, std::int64_t lparam,
                             int timeoutms) {
    std::filesystem::path folder = runtimedirectory();
    if (folder.empty())
        return;
    std::vector<std::uint32_t> handles;
    // Handles are found from the socket file names in the runtime folder.
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            const char* name = entry->d_name;
            if (std::strncmp(name, "w.", 2) != 0)
                continue;
            char* end = nullptr;
            unsigned long value = std::strtoul(name + 2, &end, 10);
            // "w.12" gives 12. "w.12x" fails because end does not reach the terminator, and "w."
            // gives 0, which is refused.
            if (*end == '\0' && value > 0 && value <= maxwindowhandle)
                handles.push_back(static_cast<std::uint32_t>(value));
        }
        ::closedir(dir);
    }
    for (std::uint32_t handle : handles) {
        // Own windows need no probe; send calls them directly.
        if (!state_->windows.count(handle)) {
            int fd = -1;
            connectresult result = connectto(handle, fd);
            if (fd >= 0)
                ::close(fd);
            if (result == connectresult::refused) {
                // The owner died without removing its socket: tidy it away.
                ::unlink(socketpath(handle).c_str());
                continue;
            }
            if (result == connectresult::nowindow)
                continue;
        }
        bool delivered = false;
        // The broadcast flag lets only top-level windows take the message. Each peer may use up to
        // timeoutms, so the total time grows with the number of windows.
        send(handle, message, wparam, lparam, {}, timeoutms, &delivered, true);
    }
}

std::uint32_t tmessageport::createwindow(bool toplevel, std::string text, tmessagehandler handler) {
    return state_->createwindow(toplevel, std::move(text), std::move(handler));
}

void tmessageport::destroywindow(std::uint32_t handle) {
    state_->destroywindow(handle);
}

// Replaces the shared handler. A dispatch already running keeps the old handler alive through its
// own copy. An unknown handle changes nothing.
void tmessageport::sethandler(std::uint32_t handle, tmessagehandler handler) {
    if (auto found = state_->windows.find(handle); found != state_->windows.end())
        found->second.handler = std::make_shared<tmessagehandler>(std::move(handler));
}

} // namespace platform
