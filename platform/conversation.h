#pragma once

#include "platform/messagewindow.h"
#include "platform/namedmapping.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Named conversations: a server registers a service and a topic (names compared without regard
// to case) and takes execute strings; a client connects by the two names and sends them, each
// with a time-out. The server's window is published under a name made of the two, so a client
// finds it without any broker, and a server that died is seen as absent.
class tconversationserver {
public:
    // Answers true when the command was accepted.
    using executehandler = std::function<bool(std::string_view command)>;

    tconversationserver(std::string_view service, std::string_view topic, executehandler handler);
    tconversationserver(const tconversationserver&) = delete;
    tconversationserver& operator=(const tconversationserver&) = delete;

    // False when another live server holds the same service and topic.
    bool registered() const { return registered_; }
    std::int64_t window() const { return window_.handle(); }

private:
    tmessagewindow window_;
    tnamedmapping publication_;
    bool registered_ = false;
};

class tconversation {
public:
    // Connects to a live server; nothing when there is none.
    static std::optional<tconversation> connect(std::string_view service, std::string_view topic);

    // Sends one execute string and waits at most `timeout` for the server to take it. True when
    // the server accepted it; false when it refused it, did not answer in time or is gone.
    bool execute(std::string_view command, std::chrono::milliseconds timeout) const;
    std::int64_t server() const { return server_; }

private:
    explicit tconversation(std::int64_t server) : server_(server) {}
    std::int64_t server_;
};

// The message number that carries execute strings to a conversation's window.
inline constexpr std::uint32_t executemessage = 0x7EC0;

} // namespace platform
