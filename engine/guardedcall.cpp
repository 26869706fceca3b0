#include "engine/guardedcall.h"

#include <array>
#include <csetjmp>
#include <csignal>
#include <mutex>
#include <vector>

namespace {

constexpr std::array guardedsignals = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

struct tguardframe {
    sigjmp_buf jump;
    tguardframe* previous = nullptr;
    volatile sig_atomic_t signal = 0;
};

thread_local tguardframe* currentframe = nullptr;

std::mutex installmutex;
struct sigaction previousactions[NSIG];

void onfault(int signal, siginfo_t* info, void* context) {
    if (tguardframe* frame = currentframe) {
        frame->signal = signal;
        siglongjmp(frame->jump, 1);
    }
    // Not inside a guard: hand the signal to whoever had it before us.
    const struct sigaction& before = previousactions[signal];
    if ((before.sa_flags & SA_SIGINFO) && before.sa_sigaction) {
        before.sa_sigaction(signal, info, context);
        return;
    }
    if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
        before.sa_handler(signal);
        return;
    }
    // Default action: blocked while we run, the signal is delivered again as we return and ends
    // the process the ordinary way (a re-executed faulting instruction would do the same).
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// Puts our handler in place, again if somebody replaced it since, keeping theirs to chain to.
void installhandlers() {
    std::lock_guard lock(installmutex);
    for (int signal : guardedsignals) {
        struct sigaction current {};
        ::sigaction(signal, nullptr, &current);
        if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == onfault)
            continue;
        struct sigaction ours {};
        ours.sa_sigaction = onfault;
        ours.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&ours.sa_mask);
        ::sigaction(signal, &ours, &previousactions[signal]);
    }
}

// A stack overflow inside a plug-in faults on the guard page; the handler then needs a stack of
// its own. Each thread that runs guarded calls gets one unless it has one already.
class talternatestack {
public:
    talternatestack() {
        stack_t current{};
        if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))
            return;
        memory_.resize(64 * 1024);
        stack_t ours{};
        ours.ss_sp = memory_.data();
        ours.ss_size = memory_.size();
        installed_ = ::sigaltstack(&ours, nullptr) == 0;
    }
    ~talternatestack() {
        if (!installed_)
            return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
    }
    talternatestack(const talternatestack&) = delete;
    talternatestack& operator=(const talternatestack&) = delete;

private:
    std::vector<char> memory_;
    bool installed_ = false;
};

} // namespace

bool runguarded(void (*call)(void*), void* context, tguardfault* fault) {
    thread_local talternatestack alternatestack;
    installhandlers();
    tguardframe frame;
    frame.previous = currentframe;
    if (sigsetjmp(frame.jump, 1) != 0) {
        currentframe = frame.previous;
        if (fault)
            *fault = {frame.signal, false};
        return false;
    }
    currentframe = &frame;
    try {
        call(context);
    } catch (...) {
        currentframe = frame.previous;
        if (fault)
            *fault = {0, true};
        return false;
    }
    currentframe = frame.previous;
    if (fault)
        *fault = {};
    return true;
}
