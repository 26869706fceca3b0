#include "platform/timerex.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {

namespace {
thread_local bool intimerthread = false;
using timerclock = std::chrono::steady_clock;
} // namespace

// The one thread on which every ttimerex handler runs. It lives while a lease is held (every
// ttimerex and every runontimerthread call holds one) and ends with the last lease.
class ttimerthread;

struct ttimerlease {
    explicit ttimerlease(std::shared_ptr<ttimerthread> t) : thread(std::move(t)) {}
    ~ttimerlease();
    std::shared_ptr<ttimerthread> thread;
};

class ttimerthread {
public:
    static std::shared_ptr<ttimerlease> acquire() {
        static std::mutex guard;
        static std::weak_ptr<ttimerlease> current;
        std::lock_guard lock(guard);
        if (auto held = current.lock())
            return held;
        auto state = std::make_shared<ttimerthread>();
        state->thread_ = std::thread([state] { state->loop(); });
        auto held = std::make_shared<ttimerlease>(state);
        current = held;
        return held;
    }

    std::uint64_t add(ttimerex* owner, int period, int first, int slack, bool periodic) {
        std::lock_guard lock(mutex_);
        const std::uint64_t id = next_++;
        events_.emplace(id, event{owner, std::chrono::milliseconds(period), periodic,
                                  timerclock::now() + std::chrono::milliseconds(first),
                                  std::chrono::milliseconds(slack)});
        owner->event_ = id;
        wake_.notify_all();
        return id;
    }

    // Removes the owner's event; waits for its handler to return unless called from a handler.
    bool remove(ttimerex* owner) {
        std::unique_lock lock(mutex_);
        const std::uint64_t id = owner->event_;
        if (id == 0)
            return false;
        events_.erase(id);
        owner->event_ = 0;
        if (!intimerthread)
            idle_.wait(lock, [&] { return current_ != id; });
        return true;
    }

    void setslack(const ttimerex* owner, int slack) {
        std::lock_guard lock(mutex_);
        if (auto found = events_.find(owner->event_); found != events_.end()) {
            found->second.slack = std::chrono::milliseconds(slack);
            wake_.notify_all();
        }
    }

    bool running(const ttimerex* owner) {
        std::lock_guard lock(mutex_);
        return owner->event_ != 0;
    }

    void run(const std::function<void()>& work) {
        job task{&work, false, nullptr};
        std::unique_lock lock(mutex_);
        jobs_.push_back(&task);
        wake_.notify_all();
        idle_.wait(lock, [&] { return task.done; });
        if (task.failure)
            std::rethrow_exception(task.failure);
    }

private:
    struct event {
        ttimerex* owner;
        std::chrono::milliseconds period;
        bool periodic;
        timerclock::time_point due;
        std::chrono::milliseconds slack; // how late a tick may come (the timer's resolution)
    };
    struct job {
        const std::function<void()>* work;
        bool done = false;
        std::exception_ptr failure;
    };

    friend struct ttimerlease;
    void shutdown() {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        if (intimerthread)
            thread_.detach(); // the last lease went away inside a handler
        else
            thread_.join();
    }

    void loop() {
        intimerthread = true;
        std::unique_lock lock(mutex_);
        while (!quit_) {
            if (!jobs_.empty()) {
                job* task = jobs_.front();
                jobs_.pop_front();
                lock.unlock();
                try {
                    (*task->work)();
                } catch (...) {
                    task->failure = std::current_exception();
                }
                lock.lock();
                task->done = true;
                idle_.notify_all();
                continue;
            }
            // The earliest due event runs first; the thread wakes when some event's lateness
            // would exceed its resolution, and then delivers every event that is due in the
            // order of their due times. Timers with a coarse resolution thus share wake-ups
            // with the others without any tick being reordered.
            auto next = std::min_element(events_.begin(), events_.end(), [](auto& a, auto& b) {
                return a.second.due < b.second.due;
            });
            if (next == events_.end()) {
                wake_.wait(lock);
                continue;
            }
            const auto now = timerclock::now();
            if (next->second.due > now || !batching_) {
                const auto wakeup =
                    std::min_element(events_.begin(), events_.end(), [](auto& a, auto& b) {
                        return a.second.due + a.second.slack < b.second.due + b.second.slack;
                    });
                const auto due = wakeup->second.due + wakeup->second.slack;
                if (next->second.due > now || due > now) {
                    batching_ = false;
                    wake_.wait_until(lock, due);
                    continue;
                }
                batching_ = true;
            }
            const std::uint64_t id = next->first;
            ttimerex* owner = next->second.owner;
            current_ = id;
            lock.unlock();
            owner->tick(id);
            lock.lock();
            current_ = 0;
            idle_.notify_all();
            // The handler may have stopped, restarted or destroyed its timer; only an event
            // that is still registered belongs to a live owner.
            auto again = events_.find(id);
            if (again == events_.end())
                continue;
            if (again->second.periodic) {
                // Ticks held back within the resolution are delivered one after another; a tick
                // late beyond it is followed by one prompt tick, not by a burst of missed ones.
                const auto due = again->second.due + again->second.period;
                const auto now = timerclock::now();
                again->second.due = due + again->second.slack < now ? now : due;
            } else {
                again->second.owner->event_ = 0;
                events_.erase(again);
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::map<std::uint64_t, event> events_;
    std::deque<job*> jobs_;
    std::uint64_t next_ = 1;
    std::uint64_t current_ = 0;
    bool batching_ = false; // delivering the events that are due, after a wake-up
    bool quit_ = false;
    std::thread thread_;
};

ttimerlease::~ttimerlease() {
    thread->shutdown();
}

ttimerex::ttimerex() {
    lease_ = ttimerthread::acquire();
}

ttimerex::~ttimerex() {
    stop();
}

void ttimerex::setDelay(int milliseconds) {
    delay_ = std::clamp(milliseconds, minimumperiod, maximumperiod);
}

void ttimerex::setResolution(int milliseconds) {
    resolution_ = std::clamp(milliseconds, minimumperiod, maximumperiod);
    lease_->thread->setslack(this, resolution_ - minimumperiod);
}

bool ttimerex::start() {
    return startafter(delay_);
}

bool ttimerex::startafter(int firstdelay) {
    if (!OnTimer || running())
        return false;
    lease_->thread->add(this, delay_, std::clamp(firstdelay, minimumperiod, maximumperiod),
                        resolution_ - minimumperiod, EventType == TTimerEventType::PERIODIC);
    return true;
}

bool ttimerex::stop() {
    return lease_->thread->remove(this);
}

bool ttimerex::running() const {
    return lease_->thread->running(this);
}

bool ttimerex::ontimerthread() {
    return intimerthread;
}

void ttimerex::tick(std::uint64_t) {
    if (OnTimer)
        OnTimer(*this);
}

void runontimerthread(const std::function<void()>& work) {
    if (intimerthread) {
        work();
        return;
    }
    auto lease = ttimerthread::acquire();
    lease->thread->run(work);
}

} // namespace platform
