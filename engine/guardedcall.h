#pragma once

#include <type_traits>
#include <utility>

// Runs outside code (a decoder plug-in) so that a fault inside it ends the call instead of the
// program. A hardware fault (bad pointer, bus error, illegal instruction, arithmetic trap), an
// abort() and an exception that escapes the call are all caught and answered as a failed call.
//
// The call runs on the caller's thread; a fault unwinds straight back to the guard with
// siglongjmp, so whatever the faulting code had allocated is lost and its own clean-up does not
// run. That is the price of keeping plug-ins in-process: it is meant for code that is discarded
// afterwards, never for our own. Guards nest; a fault outside every guard reaches whatever
// handler was installed before (the default one ends the program as usual).
struct tguardfault {
    int signal = 0;         // the signal that ended the call, 0 for none
    bool exception = false; // an exception escaped the call
};

bool runguarded(void (*call)(void*), void* context, tguardfault* fault);

// True when `call` returned normally.
template <typename F> bool guardedcall(F&& call, tguardfault* fault = nullptr) {
    using tcall = std::remove_reference_t<F>;
    return runguarded([](void* context) { (*static_cast<tcall*>(context))(); },
                      const_cast<void*>(static_cast<const void*>(&call)), fault);
}
