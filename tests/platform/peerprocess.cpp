/*
 * Runs the helper program with pipes on its standard input and output and reads its reports line
 * by line against a deadline. Text read past a line end is kept in buffer_ between calls, so
 * readline and expect can be mixed freely. kill and finish both close the input pipe and reap the
 * child, setting the fields to -1 so later calls do nothing to the process. The destructor calls
 * kill.
 */
#include "peerprocess.h"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

tpeerprocess::tpeerprocess(const std::vector<std::string>& arguments, const std::string& program) {
    int out[2], in[2];
    // Both pipes are close-on-exec, so only the copies adddup2 puts on descriptors 0 and 1 reach
    // the helper. Its standard error stays shared with the tests.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    std::vector<std::string> all{program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("spawn " + all[0]);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(in[0]);
    // The parent keeps only the output's read end and the input's write end. Closing the others
    // lets each side see end of file when the other closes.
    out_ = out[0];
    in_ = in[1];
}

tpeerprocess::~tpeerprocess() {
    kill();
    if (out_ >= 0)
        ::close(out_);
}

std::string tpeerprocess::readline(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // A line already buffered is returned first, so text read beyond one line end serves the
        // next call.
        auto end = buffer_.find('\n');
        if (end != std::string::npos) {
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Time-out gives an empty string, so an empty line printed by the peer looks the same.
        if (left.count() <= 0)
            return {};
        pollfd p{out_, POLLIN, 0};
        // A poll that times out or is interrupted loops back to recheck the deadline.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char chunk[4096];
        ssize_t n = ::read(out_, chunk, sizeof chunk);
        // End of file or a read error also gives an empty string, for example after the peer has
        // exited.
        if (n <= 0)
            return {};
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

std::string tpeerprocess::expect(const std::string& prefix, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        std::string line = readline(std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()));
        // rfind at position 0 tests for a prefix. Lines that do not match are discarded.
        if (line.rfind(prefix, 0) == 0)
            return line;
    }
    return {};
}

void tpeerprocess::kill() {
    if (in_ >= 0) {
        ::close(in_);
        in_ = -1;
    }
    // SIGKILL cannot be caught, and waitpid reaps the child so no zombie remains.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

void tpeerprocess::send(const std::string& text) {
    if (in_ >= 0) [[maybe_unused]]
        ssize_t written = ::write(in_, text.data(), text.size());
}

int tpeerprocess::finish() {
    if (in_ >= 0) {
        ::close(in_);
        in_ = -1;
    }
    int status = -1;
    if (pid_ > 0) {
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    // A peer ended by a signal gives -1, as does a call with no child left.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string peerprogram() {
    // PANOREL_BINARY_DIR must be a string literal, joined to the suffix at compile time.
    return PANOREL_BINARY_DIR "/bin/platformpeer";
}
