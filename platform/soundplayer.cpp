#include "platform/soundplayer.h"

#include "platform/wavfile.h"

#include <alsa/asoundlib.h>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

namespace {

// ALSA prints its own complaints on standard error (a machine without a sound card would fill
// it); our answer says whether a sound was played.
void quiet(const char*, int, const char*, int, const char*, ...) {}

snd_pcm_format_t sampleformat(int bits) {
    switch (bits) {
    case 8:
        return SND_PCM_FORMAT_U8;
    case 16:
        return SND_PCM_FORMAT_S16_LE;
    case 24:
        return SND_PCM_FORMAT_S24_3LE;
    default:
        return SND_PCM_FORMAT_S32_LE;
    }
}

// Opens the device for the sound without ever waiting for it: a busy or missing device is
// simply not there.
snd_pcm_t* opendevice(const twavsound& sound) {
    static std::once_flag silenced;
    std::call_once(silenced, [] { snd_lib_error_set_handler(quiet); });
    const char* name = std::getenv("PANOREL_SOUND_DEVICE");
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, name && *name ? name : "default", SND_PCM_STREAM_PLAYBACK,
                     SND_PCM_NONBLOCK) < 0)
        return nullptr;
    if (snd_pcm_nonblock(pcm, 0) < 0 ||
        snd_pcm_set_params(pcm, sampleformat(sound.bits), SND_PCM_ACCESS_RW_INTERLEAVED,
                           static_cast<unsigned>(sound.channels), static_cast<unsigned>(sound.rate),
                           1, 200000) < 0) {
        snd_pcm_close(pcm);
        return nullptr;
    }
    return pcm;
}

// One sound at a time for the whole process, as the platform's player has it.
class tplayer {
public:
    ~tplayer() { stop(); }

    bool play(std::vector<std::uint8_t> image, unsigned flags) {
        std::unique_lock lock(mutex_);
        std::optional<twavsound> sound = parsewav(image);
        if (!sound)
            return false;
        if (playing_) {
            if (flags & soundnostop)
                return false;
            stoplocked();
        } else if (worker_.joinable()) {
            worker_.join();
        }
        snd_pcm_t* pcm = opendevice(*sound);
        if (!pcm)
            return false;
        playing_ = true;
        stopping_ = false;
        if (flags & soundasync) {
            worker_ = std::thread([this, pcm, image = std::move(image)] {
                // The span points into `image`, which moved here: parse again over our copy.
                run(pcm, *parsewav(image));
            });
            return true;
        }
        lock.unlock();
        run(pcm, *sound);
        return true;
    }

    void stop() {
        std::lock_guard lock(mutex_);
        stoplocked();
    }

    bool playing() const { return playing_; }

private:
    void stoplocked() {
        stopping_ = true;
        if (worker_.joinable())
            worker_.join();
        // A synchronous sound on another thread sees the flag within one period and ends.
        while (playing_)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stopping_ = false;
    }

    void run(snd_pcm_t* pcm, const twavsound& sound) {
        const std::size_t framebytes = sound.framebytes();
        const std::size_t frames = sound.samples.size() / framebytes;
        std::size_t done = 0;
        while (done < frames && !stopping_) {
            const auto count =
                static_cast<snd_pcm_uframes_t>(std::min<std::size_t>(1024, frames - done));
            snd_pcm_sframes_t written =
                snd_pcm_writei(pcm, sound.samples.data() + done * framebytes, count);
            if (written < 0)
                written = snd_pcm_recover(pcm, static_cast<int>(written), 1);
            if (written < 0)
                break;
            done += static_cast<std::size_t>(written);
        }
        if (stopping_)
            snd_pcm_drop(pcm);
        else
            snd_pcm_drain(pcm);
        snd_pcm_close(pcm);
        playing_ = false;
    }

    std::mutex mutex_;
    std::thread worker_;
    std::atomic<bool> playing_{false};
    std::atomic<bool> stopping_{false};
};

tplayer& player() {
    static tplayer instance;
    return instance;
}

} // namespace

bool playsound(const std::filesystem::path& file, unsigned flags) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    return player().play(std::move(image), flags);
}

bool playsoundmemory(std::span<const std::uint8_t> image, unsigned flags) {
    return player().play(std::vector<std::uint8_t>(image.begin(), image.end()), flags);
}

bool beep() {
    // 150 ms of a soft 880 Hz tone, 16-bit mono at 22050 Hz, as a WAV image.
    constexpr int rate = 22050;
    constexpr int count = rate * 150 / 1000;
    std::vector<std::uint8_t> image;
    auto put = [&](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            image.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    image.insert(image.end(), {'R', 'I', 'F', 'F'});
    put(36 + count * 2, 4);
    image.insert(image.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put(16, 4), put(1, 2), put(1, 2), put(rate, 4), put(rate * 2, 4), put(2, 2), put(16, 2);
    image.insert(image.end(), {'d', 'a', 't', 'a'});
    put(count * 2, 4);
    for (int i = 0; i < count; ++i) {
        const double sample = 6000.0 * std::sin(2.0 * M_PI * 880.0 * i / rate);
        put(static_cast<std::uint16_t>(static_cast<std::int16_t>(sample)), 2);
    }
    return player().play(std::move(image), soundasync);
}

bool soundplaying() {
    return player().playing();
}

void stopsound() {
    player().stop();
}

} // namespace platform
