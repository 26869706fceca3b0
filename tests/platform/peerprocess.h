#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

// The path of the helper program built beside the tests.
std::string peerprogram();

// A helper program run as a separate process by the tests: it is started with arguments, speaks
// one line at a time on its standard output and is killed (or ends) when the object goes away.
class tpeerprocess {
public:
    explicit tpeerprocess(const std::vector<std::string>& arguments,
                          const std::string& program = peerprogram());
    tpeerprocess(const tpeerprocess&) = delete;
    tpeerprocess& operator=(const tpeerprocess&) = delete;
    ~tpeerprocess();

    // The next line the peer printed, without its line end; empty after the time-out.
    std::string readline(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Reads lines until one starts with `prefix` and answers it.
    std::string expect(const std::string& prefix,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Writes to the peer's standard input.
    void send(const std::string& text);
    void kill();
    // Closes the peer's standard input (peers that wait on it then end) and waits for its exit.
    int finish();
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int in_ = -1;
    std::string buffer_;
};
