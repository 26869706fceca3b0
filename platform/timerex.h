#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

struct ttimerlease;

// Event kinds of a ttimerex, in the order of their numeric values.
enum class TTimerEventType { ONESHOT = 0, PERIODIC = 1 };

// A timer whose handler runs on one thread shared by every ttimerex of the process, one handler
// after another, the way multimedia timers share the system's timer thread. Periods are clamped
// to the range 1 ms to 1 000 000 ms.
//
// `Resolution` is the accuracy a timer asks for: the minimum period means as exact as the thread
// can be; a coarser one lets ticks come up to that many ms late, so
// that the thread wakes once for several timers. Ticks held back that way are all delivered
// (none is lost), and ticks of all timers are always delivered in the order of their due times,
// so a coarse timer never changes what a finer one sees. A tick late beyond the resolution is
// followed by one prompt tick, not by a burst of the missed ones.
//
// start, stop and the property setters may be called from any thread, including from inside a
// handler. stop() called from another thread waits until a handler of this timer that is already
// running has returned, so a stopped or destroyed timer never calls its handler again; a handler
// therefore must never wait for a thread that is stopping its timer.
class ttimerex {
public:
    using handler = std::function<void(ttimerex& sender)>;

    static constexpr int minimumperiod = 1;
    static constexpr int maximumperiod = 1000000;

    ttimerex();
    ~ttimerex();
    ttimerex(const ttimerex&) = delete;
    ttimerex& operator=(const ttimerex&) = delete;

    TTimerEventType EventType = TTimerEventType::PERIODIC;
    handler OnTimer;

    int Delay() const { return delay_; }
    void setDelay(int milliseconds);
    int Resolution() const { return resolution_; }
    void setResolution(int milliseconds);

    // Sets the timer event; false when no handler is assigned or the timer already runs.
    bool start();
    // The same with the first tick after `firstdelay` ms (clamped like Delay), later ticks
    // every Delay: a handler that restarts its own timer can keep the period it started with.
    bool startafter(int firstdelay);
    // Kills the timer event; false when it was not running.
    bool stop();
    bool running() const;

    // Whether the calling thread is the shared timer thread.
    static bool ontimerthread();

private:
    friend class ttimerthread;
    void tick(std::uint64_t event);

    int delay_ = maximumperiod;
    int resolution_ = minimumperiod;
    std::uint64_t event_ = 0; // 0: not running; guarded by the timer thread's lock
    std::shared_ptr<ttimerlease> lease_;
};

// Runs `work` on the shared timer thread and waits for it to finish (at once when called from
// that thread). Lets code that owns thread-bound resources, such as an OpenGL context made
// current on the timer thread, use them from the window thread.
void runontimerthread(const std::function<void()>& work);

} // namespace platform
