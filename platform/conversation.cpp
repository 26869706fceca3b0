/*
 * The server publishes its message window's handle as decimal text in a named mapping whose name
 * joins service and topic; clients read that handle and send execute strings to the window.
 */
#include "platform/conversation.h"

#include "platform/asciicase.h"

#include "platform/messages.h"
#include "platform/windowpublication.h"

#include <cstring>

namespace platform {

namespace {

std::string servicename(std::string_view service, std::string_view topic) {
    // Both parts are lowered in ASCII: "Shell" and "Open" give "Conversation.shell|open".
    return "Conversation." + asciilower(service) + '|' + asciilower(topic);
}

} // namespace

tconversationserver::tconversationserver(std::string_view service, std::string_view topic,
                                         executehandler handler)
    : window_(
          [handler = std::move(handler)](const tmessage& message) -> std::int64_t {
              // Other messages, or a missing handler, answer 0, which execute reads as refused.
              if (message.message != executemessage || !handler)
                  return 0;
              return handler(message.text) ? 1 : 0;
          },
          tmessagewindow::tkind::child) {
    const std::string name = servicename(service, topic);
    std::int64_t existing = readhandletext(name);
    // A live window already published keeps the name and leaves this server unregistered; a dead
    // window's handle is overwritten.
    if (existing != -1 && iswindow(existing))
        return;
    publication_ = tnamedmapping::create(name, publicationsize);
    tmappedview view = publication_.map(true, publicationsize);
    if (!view)
        return;
    const std::string text = std::to_string(window_.handle());
    // Clearing first leaves no digits of an older, longer handle.
    std::memset(view.data(), 0, publicationsize);
    std::memcpy(view.data(), text.data(), text.size());
    registered_ = true;
}

std::optional<tconversation> tconversation::connect(std::string_view service,
                                                    std::string_view topic) {
    std::int64_t server = readhandletext(servicename(service, topic));
    if (server == -1 || !iswindow(server))
        return std::nullopt;
    return tconversation(server);
}

bool tconversation::execute(std::string_view command, std::chrono::milliseconds timeout) const {
    std::int64_t answer = 0;
    return sendtextmessage(server_, executemessage, command, timeout, &answer) && answer == 1;
}

} // namespace platform
