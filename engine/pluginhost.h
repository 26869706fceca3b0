#pragma once

#include "engine/decoderevents.h"
#include "engine/pluginlibrary.h"
#include "engine/susieabi.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class tmessagewindow;
}

// The two kinds of decoder plug-in, told apart by their version text.
enum class tpluginkind { image, archive };

// One loaded plug-in library with its information texts and resolved entry points.
struct tpluginrecord {
    tpluginlibrary library;
    std::filesystem::path path;
    std::string version;
    std::string name;
    std::string filter; // upper case: "*.JPG;*.JPEG"
    std::string typename_;
    susie_getplugininfo getplugininfo = nullptr;
    susie_issupported issupported = nullptr;
    susie_getpictureinfo getpictureinfo = nullptr;
    susie_getpicture getpicture = nullptr;
    susie_getarchiveinfo getarchiveinfo = nullptr;
    susie_getfile getfile = nullptr;
    susie_getfileinfo getfileinfo = nullptr;
};

// What the image and archive plug-in hosts share: the plug-in folder, the enumeration of the
// "*.spi" files of one kind with their extension, description and filter lists, and the relay
// that turns a plug-in's progress callbacks into the host's progress event.
//
// Plug-ins are outside code and are called only through guardedcall: a plug-in that faults is
// answered as a failed call and the program goes on. A library that faulted while it was being
// queried is remembered and not loaded again by this host.
class tpluginhost {
public:
    tpluginhost(const tpluginhost&) = delete;
    tpluginhost& operator=(const tpluginhost&) = delete;
    virtual ~tpluginhost();

    static constexpr std::string_view registrykey = "Software\\Orlain\\Susie\\Plug-in";
    static constexpr std::string_view filterstart = "AllType   [*.*]|*.*|";

    const std::filesystem::path& directory() const { return directory_; }
    // Loads every plug-in of this kind from the folder, when not loaded yet; the count of loaded
    // plug-ins (the archive host answers -1 when the enumeration stopped at a failure).
    int loadplugins();
    void unloadplugins();
    bool loaded() const { return loaded_; }
    int count() const { return static_cast<int>(plugins_.size()); }
    // The lower-cased extension of the name, with its dot, is one that some plug-in declared.
    bool acceptsextension(std::string_view filename) const;

    const std::vector<std::string>& extensions() const { return extensions_; }
    const std::vector<std::string>& descriptions() const { return descriptions_; }
    const std::string& filter() const { return filter_; }

    tnotifyevent OnDecodeBegining;
    tprogressevent OnDecoding;
    tnotifyevent OnDecodeCompleted;
    tnotifyevent OnAssignBegining;

protected:
    explicit tpluginhost(tpluginkind kind);
    const std::vector<tpluginrecord>& plugins() const { return plugins_; }

    // Asks the plug-in whether it takes the data (IsSupported), guarded; `faulted` tells a
    // plug-in that faulted. The data are padded with zeros to the bytes the interface promises
    // a plug-in may look at.
    static bool supports(const tpluginrecord& plugin, const std::string& filename,
                         std::span<const std::uint8_t> data, bool& faulted);

    // While it lives, progress callbacks of plug-ins of this host's kind reach OnDecoding.
    class trelayscope {
    public:
        explicit trelayscope(tpluginhost& host);
        ~trelayscope();
        trelayscope(const trelayscope&) = delete;
        trelayscope& operator=(const trelayscope&) = delete;
        // Rethrows what a progress event raised while a plug-in ran (the plug-in was asked to
        // stop).
        void rethrow();

    private:
        tpluginhost& host_;
    };
    susie_progress progresscallback() const;

    // Reports a plug-in that faulted inside an entry point.
    static void reportfault(const tpluginrecord& plugin, std::string_view entry, int signal);

private:
    struct trelaystate;
    static trelaystate& relaystate(tpluginkind kind);
    static int imageprogress(int numerator, int denominator, std::intptr_t data);
    static int archiveprogress(int numerator, int denominator, std::intptr_t data);
    static int relayprogress(tpluginkind kind, int numerator, int denominator);
    std::int64_t onrelaymessage(std::uint32_t message);

    std::filesystem::path choosedirectory() const;
    std::vector<std::filesystem::path> listpluginfiles() const;
    enum class tqueryresult { accepted, otherkind, failed };
    tqueryresult query(tpluginrecord& record);
    bool resolveentries(tpluginrecord& record) const;
    void addlists(const tpluginrecord& record);

    tpluginkind kind_;
    std::unique_ptr<platform::tmessagewindow> relaywindow_;
    std::filesystem::path directory_;
    std::vector<tpluginrecord> plugins_;
    bool loaded_ = false;
    std::vector<std::string> extensions_;
    std::vector<std::string> descriptions_;
    std::string filter_;
    std::set<std::filesystem::path> faulted_;
};
