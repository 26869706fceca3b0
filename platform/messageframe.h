#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One message as it travels over a message-layer socket: a fixed 40-byte little-endian header
// followed by `length` bytes of text (window text, or an execute string of a conversation).
//
//   0 u32 magic "PNRL"    8 u32 target handle   16 u64 wparam    32 u32 sequence
//   4 u8  kind            12 u32 message        24 i64 lparam    36 u32 text length
//   5 u8  flags
//   6 u16 zero
//
// A reply carries the answer in lparam and, for a text request, the text.
enum class tframekind : std::uint8_t {
    send = 1,    // synchronous message: the receiver answers with a reply
    post = 2,    // queued message: no reply
    reply = 3,   // the answer to send, gettext or settext, with the request's sequence
    gettext = 4, // asks for the target's window text
    settext = 5, // replaces the target's window text
};

inline constexpr std::uint8_t framebroadcast = 1; // flag: a send that only top-level windows take

struct tframe {
    tframekind kind = tframekind::send;
    std::uint8_t flags = 0;
    std::uint32_t target = 0;
    std::uint32_t message = 0;
    std::uint64_t wparam = 0;
    std::int64_t lparam = 0;
    std::uint32_t sequence = 0;
    std::string text;
};

inline constexpr std::size_t frameheadersize = 40;
// Texts longer than this are refused: no window text or execute string of the system comes near.
inline constexpr std::size_t framemaxtext = 64 * 1024;
// Window handles are positive and fit in 31 bits.
inline constexpr std::uint32_t maxwindowhandle = 0x7FFFFFFF;

enum class tdecodestate {
    incomplete, // more bytes are needed
    complete,   // `frame` holds the first frame; `consumed` bytes belong to it
    malformed,  // the bytes cannot be a frame of ours: the connection must be dropped
};

struct tdecoded {
    tdecodestate state = tdecodestate::incomplete;
    tframe frame;
    std::size_t consumed = 0;
    const char* problem = nullptr; // why the bytes are malformed
};

// Reads the first frame of `bytes`. Never reads past the span, whatever it holds.
tdecoded decodeframe(std::span<const std::uint8_t> bytes);

// Appends the frame's wire form to `out`. The text must not exceed framemaxtext.
void encodeframe(const tframe& frame, std::vector<std::uint8_t>& out);

} // namespace platform
