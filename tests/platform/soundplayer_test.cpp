/*
 * Builds WAV images in memory byte by byte and checks the parser and the player against them. The
 * helpers append little-endian fields and chunk headers, and riff wraps the chunks after a "WAVE"
 * tag under a RIFF header whose size covers the body. parsewav is checked against a table of
 * images. The playing tests set PANOREL_SOUND_DEVICE either to a device that does not exist or to
 * ALSA's file device, which writes into a FIFO that the fixture reads so the played bytes can be
 * counted. SetUp must create the FIFO and set the variable before a sound starts, and TearDown
 * drains and stops sound before removing both.
 */
#include "platform/soundplayer.h"
#include "platform/wavfile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace platform;
using namespace std::chrono_literals;

namespace {

// Appends the low `bytes` bytes of value, least significant first: put(out, 16, 4) appends 16, 0,
// 0, 0.
void put(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Writes only the header, a four-character id and then a 4-byte size; the caller appends the body
// that the size describes.
void chunk(std::vector<std::uint8_t>& out, const char* id, std::uint32_t size) {
    out.insert(out.end(), id, id + 4);
    put(out, size, 4);
}

// Writes a 16-byte PCM format body whose byte rate and block align are derived from the other
// fields: 2 channels of 16 bits at 8000 Hz give 32000 bytes per second and 4 bytes per frame.
std::vector<std::uint8_t> fmtchunk(int format, int channels, int rate, int bits) {
    std::vector<std::uint8_t> out;
    chunk(out, "fmt ", 16);
    put(out, format, 2), put(out, channels, 2), put(out, rate, 4);
    put(out, rate * channels * bits / 8, 4), put(out, channels * bits / 8, 2), put(out, bits, 2);
    return out;
}

// A RIFF image around the given chunks.
std::vector<std::uint8_t> riff(std::initializer_list<std::vector<std::uint8_t>> chunks) {
    // The size written below includes this 4-byte tag, so it counts every byte after the RIFF size
    // field.
    std::vector<std::uint8_t> body{'W', 'A', 'V', 'E'};
    for (const auto& c : chunks)
        body.insert(body.end(), c.begin(), c.end());
    std::vector<std::uint8_t> out;
    chunk(out, "RIFF", static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// The claimed size and the bytes present may differ, which lets a table row promise more data than
// follows.
std::vector<std::uint8_t> datachunk(std::size_t claimed, std::size_t present, std::uint8_t value) {
    std::vector<std::uint8_t> out;
    chunk(out, "data", static_cast<std::uint32_t>(claimed));
    out.insert(out.end(), present, value);
    return out;
}

// 8-bit mono at 8000 Hz: one byte per frame.
std::vector<std::uint8_t> tone(std::size_t frames, std::uint8_t value) {
    // The block align is 1 here, so the frame count equals both the data size and the number of
    // sample bytes.
    return riff({fmtchunk(1, 1, 8000, 8), datachunk(frames, frames, value)});
}

TEST(wavfile, readsthepcmimagesitcanplay) {
    // Builds an extensible format chunk (0xFFFE) with a 40-byte body: stereo 16-bit at 44100 Hz,
    // then extension size 22, 16 valid bits, channel mask 3, and a 16-byte sub-format of which
    // only the first two bytes are nonzero.
    std::vector<std::uint8_t> extensible;
    chunk(extensible, "fmt ", 40);
    put(extensible, 0xFFFE, 2), put(extensible, 2, 2), put(extensible, 44100, 4);
    put(extensible, 44100 * 4, 4), put(extensible, 4, 2), put(extensible, 16, 2);
    put(extensible, 22, 2), put(extensible, 16, 2), put(extensible, 3, 4);
    put(extensible, 1, 2); // the sub-format GUID begins with the PCM format number
    extensible.insert(extensible.end(), 14, 0);
    std::vector<std::uint8_t> odd;
    // A 3-byte LIST body followed by one pad byte, so the parser has to step over 4 bytes to reach
    // the format chunk.
    chunk(odd, "LIST", 3);
    odd.insert(odd.end(), {1, 2, 3, 0}); // padded to an even length

    struct row {
        const char* what;
        std::vector<std::uint8_t> image;
        bool readable;
        std::size_t bytes;
    };
    // The bytes column is the expected sample size. In "data cut short" the chunk claims 1000
    // bytes but holds 10, and with a block align of 4 only whole frames count, so 10 / 4 = 2
    // frames = 8 bytes.
    const std::vector<row> rows = {
        {"plain", tone(100, 7), true, 100},
        {"extensible stereo", riff({extensible, datachunk(16, 16, 1)}), true, 16},
        {"odd chunk before", riff({odd, fmtchunk(1, 1, 8000, 8), datachunk(5, 5, 1)}), true, 5},
        {"data cut short", riff({fmtchunk(1, 2, 8000, 16), datachunk(1000, 10, 1)}), true, 8},
        {"data before format", riff({datachunk(4, 4, 1), fmtchunk(1, 1, 8000, 8)}), false, 0},
        {"compressed", riff({fmtchunk(2, 1, 8000, 4), datachunk(4, 4, 1)}), false, 0},
        {"12 bits", riff({fmtchunk(1, 1, 8000, 12), datachunk(4, 4, 1)}), false, 0},
        {"no channels", riff({fmtchunk(1, 0, 8000, 8), datachunk(4, 4, 1)}), false, 0},
        {"no data", riff({fmtchunk(1, 1, 8000, 8)}), false, 0},
        {"not riff", {'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, false, 0},
    };
    for (const row& r : rows) {
        auto sound = parsewav(r.image);
        EXPECT_EQ(sound.has_value(), r.readable) << r.what;
        if (sound) {
            EXPECT_EQ(sound->samples.size(), r.bytes) << r.what;
        }
    }
}

// The 80000-frame tone lasts ten seconds at 8000 Hz. Staying under 2 s shows that a synchronous
// call on a missing device fails without waiting out that length.
TEST(soundplayer, withoutasounddevicenothingplaysandnothingwaits) {
    ::setenv("PANOREL_SOUND_DEVICE", "panorel_no_such_device", 1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(playsoundmemory(tone(80000, 1), soundsync));
    EXPECT_FALSE(playsoundmemory(tone(80000, 1), soundasync | soundnostop));
    EXPECT_FALSE(beep());
    EXPECT_FALSE(soundplaying());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_FALSE(playsound("/nonexistent/sound.wav", soundasync));
    ::unsetenv("PANOREL_SOUND_DEVICE");
}

// ALSA's file device writes the samples into a pipe; a sound plays as long as the pipe is not
// drained, which lets the test hold a sound "playing".
class pipedsound : public ::testing::Test {
protected:
    // The FIFO name carries the pid, so concurrent test programs never share it. Opening the read
    // end non-blocking returns at once even though nothing writes yet.
    void SetUp() override {
        fifo = std::filesystem::temp_directory_path() / ("sound-" + std::to_string(::getpid()));
        ::unlink(fifo.c_str());
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ::setenv("PANOREL_SOUND_DEVICE", ("file:FILE=" + fifo.string() + ",FORMAT=raw").c_str(), 1);
    }
    // Draining first lets a sound that is still writing into the pipe finish before stopsound and
    // the removal of the FIFO.
    void TearDown() override {
        drain();
        stopsound();
        ::unsetenv("PANOREL_SOUND_DEVICE");
        ::close(reader);
        ::unlink(fifo.c_str());
    }
    // Reads the pipe until the sound ends; the bytes that came through. `pause` slows the
    // reading down to a few kilobytes at a time, so that a long sound takes a while to play.
    std::vector<std::uint8_t> drain(std::chrono::milliseconds pause = 0ms) {
        // The read loop ends on the first empty read after soundplaying reports false. The 10 s
        // deadline bounds a player that never stops.
        std::vector<std::uint8_t> bytes;
        auto deadline = std::chrono::steady_clock::now() + 10s;
        std::uint8_t chunk[65536];
        const std::size_t size = pause.count() ? 4096 : sizeof chunk;
        while (std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(pause);
            ssize_t n = ::read(reader, chunk, size);
            if (n > 0)
                bytes.insert(bytes.end(), chunk, chunk + n);
            else if (!soundplaying())
                break;
            else
                std::this_thread::sleep_for(1ms);
        }
        return bytes;
    }
    std::filesystem::path fifo;
    int reader = -1;
};

TEST_F(pipedsound, anasynchronoussoundisnotinterruptedbyanostopone) {
    std::vector<std::uint8_t> first = tone(300000, 0x11);
    ASSERT_TRUE(playsoundmemory(first, soundasync | soundnostop));
    // Zeroing the caller's buffer after the call and still reading 300000 bytes of 0x11 shows that
    // playback did not depend on that buffer.
    first.assign(first.size(), 0); // the player keeps its own copy
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(soundplaying());
    // While a soundnostop sound plays, another soundnostop call fails, whether it is asynchronous
    // or synchronous.
    EXPECT_FALSE(playsoundmemory(tone(10, 0x22), soundasync | soundnostop));
    EXPECT_FALSE(playsoundmemory(tone(10, 0x22), soundsync | soundnostop));
    std::vector<std::uint8_t> bytes = drain();
    EXPECT_EQ(bytes.size(), 300000u);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0x11), 300000);
}

TEST_F(pipedsound, anewsoundwithoutnostopreplacestheplayingone) {
    ASSERT_TRUE(playsoundmemory(tone(300000, 0x11), soundasync));
    std::vector<std::uint8_t> bytes;
    // The slow reader keeps the long sound playing while the second call, made without
    // soundnostop, replaces it.
    std::thread reading([&] { bytes = drain(2ms); });
    std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(playsoundmemory(tone(1000, 0x22), soundasync));
    reading.join();
    // The reader may have stopped in the moment between the two sounds.
    std::vector<std::uint8_t> rest = drain();
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    ASSERT_GE(bytes.size(), 1000u);
    // Fewer than 300000 bytes with a last byte of 0x22 means the first sound was cut short and the
    // second played to its end.
    EXPECT_LT(bytes.size(), 300000u);
    EXPECT_EQ(bytes.back(), 0x22);
}

TEST_F(pipedsound, asynchronoussoundreturnswhenithasended) {
    const std::filesystem::path file = fifo.string() + ".wav";
    std::vector<std::uint8_t> image = tone(150000, 0x33);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
    // The reader keeps reading until the whole sound came through: on a loaded machine it may
    // look before the sound has started, and stopping then would leave the player blocked on a
    // full pipe.
    std::vector<std::uint8_t> bytes;
    // Drains again and again until all 150000 bytes arrive or 30 s pass, because one drain returns
    // as soon as nothing is playing.
    std::thread reading([&] {
        std::this_thread::sleep_for(20ms);
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (bytes.size() < 150000u && std::chrono::steady_clock::now() < deadline) {
            std::vector<std::uint8_t> more = drain();
            bytes.insert(bytes.end(), more.begin(), more.end());
            if (more.empty())
                std::this_thread::sleep_for(1ms);
        }
    });
    EXPECT_TRUE(playsound(file, soundsync));
    // Since the call was synchronous, nothing is playing once it returns.
    EXPECT_FALSE(soundplaying());
    reading.join();
    EXPECT_EQ(bytes.size(), 150000u);
    std::filesystem::remove(file);
}

} // namespace
