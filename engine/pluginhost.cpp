#include "engine/pluginhost.h"

#include "platform/asciicase.h"

#include "common/fieldsplitter.h"
#include "engine/guardedcall.h"
#include "engine/messagebox.h"
#include "platform/applicationdirectory.h"
#include "platform/messages.h"
#include "platform/messagewindow.h"
#include "platform/problemreport.h"
#include "platform/registry.h"
#include "platform/trustedfolder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <thread>
#include <utility>

namespace {

constexpr std::uint32_t imagerelaymessage = platform::wmuser + 100;   // 0x0464
constexpr std::uint32_t archiverelaymessage = platform::wmuser + 101; // 0x0465

std::string_view versionof(tpluginkind kind) {
    return kind == tpluginkind::image ? "00IN" : "00AM";
}

std::string_view failurecaption(tpluginkind kind) {
    return kind == tpluginkind::image ? "失敗 - 00IN Plugin Loading Failure"
                                      : "失敗 - 00AM Plugin Loading Failure";
}

std::uint32_t relaymessage(tpluginkind kind) {
    return kind == tpluginkind::image ? imagerelaymessage : archiverelaymessage;
}

using platform::asciilower;
using platform::asciiupper;

bool isplugin(const std::filesystem::directory_entry& entry) {
    std::error_code error;
    if (!entry.is_regular_file(error))
        return false;
    std::string name = entry.path().filename().string();
    if (name.size() < 4)
        return false;
    std::transform(name.end() - 4, name.end(), name.end() - 4,
                   [](char c) { return asciilower(c); });
    return name.ends_with(".spi");
}

// Every "*.spi" file of the folder, sorted by name so that the order is stable.
std::vector<std::filesystem::path> pluginfiles(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        if (isplugin(*it))
            files.push_back(it->path());
    }
    std::sort(files.begin(), files.end(),
              [](const auto& a, const auto& b) { return a.filename() < b.filename(); });
    return files;
}

// Information text `number`, read into a 256-byte buffer of which the plug-in may fill 255.
bool readinformation(const tpluginrecord& plugin, int number, std::string& text) {
    std::array<char, 256> buffer{};
    const bool completed = guardedcall([&] { plugin.getplugininfo(number, buffer.data(), 255); });
    buffer.back() = 0;
    text = buffer.data();
    return completed;
}

} // namespace

// The relay's shared variables, one set per plug-in kind: the host whose call runs (its progress
// event is the current one), the last numerator and denominator, the thread of the call and an
// exception that the progress event raised.
struct tpluginhost::trelaystate {
    tpluginhost* host = nullptr;
    tprogressevent event;
    std::int64_t numerator = 0;
    std::int64_t denominator = 0;
    std::thread::id thread;
    std::exception_ptr failure;
};

tpluginhost::trelaystate& tpluginhost::relaystate(tpluginkind kind) {
    static trelaystate image;
    static trelaystate archive;
    return kind == tpluginkind::image ? image : archive;
}

tpluginhost::tpluginhost(tpluginkind kind)
    : kind_(kind),
      relaywindow_(std::make_unique<platform::tmessagewindow>(
          [this](const platform::tmessage& message) { return onrelaymessage(message.message); },
          platform::tmessagewindow::tkind::child)),
      directory_(choosedirectory()) {
    loadplugins();
    unloadplugins();
}

tpluginhost::~tpluginhost() {
    unloadplugins();
    trelaystate& state = relaystate(kind_);
    if (state.host == this)
        state = {};
}

// The program's own folder when it holds plug-ins, else the folder of the registry's "Path"
// value (a relative one is taken from the program's folder, never from the current one). Code
// is read only from a folder that no other user can change: a folder that fails the check is
// refused with the reason, and no plug-ins are loaded from it.
std::filesystem::path tpluginhost::choosedirectory() const {
    const std::filesystem::path own = platform::applicationdirectory();
    std::filesystem::path folder = own;
    if (pluginfiles(own).empty()) {
        const std::string value = platform::tregistry()
                                      .readstring(platform::thive::currentuser, registrykey, "Path")
                                      .value_or(std::string());
        // A missing or empty value names no folder (appending the separator to it would name
        // the root folder).
        if (value.empty())
            return own;
        folder =
            std::filesystem::path(value).is_absolute() ? std::filesystem::path(value) : own / value;
        std::error_code error;
        if (!std::filesystem::is_directory(folder, error))
            return own;
        folder = (folder / "").lexically_normal();
    }
    if (const std::string problem = platform::untrustedfolder(folder); !problem.empty()) {
        platform::reportproblem("plug-in folder " + folder.string() + " refused: " + problem);
        return {};
    }
    return folder;
}

std::vector<std::filesystem::path> tpluginhost::listpluginfiles() const {
    if (directory_.empty())
        return {};
    std::vector<std::filesystem::path> files = pluginfiles(directory_);
    std::erase_if(files, [](const std::filesystem::path& file) {
        const std::string problem = platform::untrustedfile(file);
        if (!problem.empty())
            platform::reportproblem("plug-in " + file.string() + " refused: " + problem);
        return !problem.empty();
    });
    return files;
}

int tpluginhost::loadplugins() {
    if (loaded_)
        return count();
    descriptions_.clear();
    extensions_.clear();
    filter_ = filterstart;
    bool failed = false;
    for (const std::filesystem::path& file : listpluginfiles()) {
        if (faulted_.count(file))
            continue;
        tpluginrecord record;
        record.path = file;
        record.library = tpluginlibrary(file);
        if (!record.library.loaded()) {
            platform::reportproblem("plug-in " + file.string() + ": " + record.library.error());
            continue;
        }
        const tqueryresult result = query(record);
        if (result == tqueryresult::otherkind)
            continue;
        if (result == tqueryresult::failed) {
            faulted_.insert(file);
            showmessagebox(file.string() + "' のロードに失敗しました。", failurecaption(kind_),
                           tmessageboxicon::information);
            failed = true;
            break;
        }
        addlists(record);
        plugins_.push_back(std::move(record));
    }
    loaded_ = !plugins_.empty();
    if (failed && kind_ == tpluginkind::archive)
        return -1;
    return count();
}

tpluginhost::tqueryresult tpluginhost::query(tpluginrecord& record) {
    record.getplugininfo = record.library.entry<susie_getplugininfo>("GetPluginInfo");
    if (!record.getplugininfo)
        return tqueryresult::failed;
    // A plug-in that faulted keeps its library: its destructors must not run on damaged state.
    auto faulted = [&](std::string_view entry) {
        reportfault(record, entry, 0);
        record.library.abandon();
        return tqueryresult::failed;
    };
    if (!readinformation(record, 0, record.version))
        return faulted("GetPluginInfo");
    if (record.version != versionof(kind_))
        return tqueryresult::otherkind;
    if (!readinformation(record, 1, record.name) || !readinformation(record, 3, record.typename_) ||
        !readinformation(record, 2, record.filter))
        return faulted("GetPluginInfo");
    std::transform(record.filter.begin(), record.filter.end(), record.filter.begin(),
                   [](char c) { return asciiupper(c); });
    return resolveentries(record) ? tqueryresult::accepted : tqueryresult::failed;
}

bool tpluginhost::resolveentries(tpluginrecord& record) const {
    const tpluginlibrary& library = record.library;
    record.issupported = library.entry<susie_issupported>("IsSupported");
    if (kind_ == tpluginkind::image) {
        record.getpictureinfo = library.entry<susie_getpictureinfo>("GetPictureInfo");
        record.getpicture = library.entry<susie_getpicture>("GetPicture");
        return record.issupported && record.getpictureinfo && record.getpicture;
    }
    record.getarchiveinfo = library.entry<susie_getarchiveinfo>("GetArchiveInfo");
    record.getfile = library.entry<susie_getfile>("GetFile");
    record.getfileinfo = library.entry<susie_getfileinfo>("GetFileInfo");
    return record.issupported && record.getarchiveinfo && record.getfile && record.getfileinfo;
}

void tpluginhost::addlists(const tpluginrecord& record) {
    descriptions_.push_back(record.path.filename().string() + " " + record.name);
    std::string patterns;
    for (char c : record.filter) {
        if (c != '*')
            patterns += asciilower(c);
    }
    for (std::string_view part : splitfields(patterns, ';')) {
        // An empty part (a filter ending in ';') would make every name without an extension
        // look accepted.
        if (part.empty())
            continue;
        if (std::find(extensions_.begin(), extensions_.end(), part) == extensions_.end())
            extensions_.emplace_back(part);
    }
    filter_ += record.typename_ + "   [" + record.filter + "]|" + record.filter + "|";
}

void tpluginhost::unloadplugins() {
    for (tpluginrecord& record : plugins_)
        record.library.close();
    plugins_.clear();
    filter_.clear();
    loaded_ = false;
}

bool tpluginhost::acceptsextension(std::string_view filename) const {
    const std::size_t slash = filename.rfind('/');
    const std::size_t dot = filename.rfind('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return false;
    std::string extension(filename.substr(dot));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](char c) { return asciilower(c); });
    return std::find(extensions_.begin(), extensions_.end(), extension) != extensions_.end();
}

bool tpluginhost::supports(const tpluginrecord& plugin, const std::string& filename,
                           std::span<const std::uint8_t> data, bool& faulted) {
    std::array<std::uint8_t, SUSIE_CHECKBYTES> padded{};
    const void* bytes = data.data();
    if (data.size() < padded.size()) {
        std::copy(data.begin(), data.end(), padded.begin());
        bytes = padded.data();
    }
    int answer = 0;
    tguardfault fault;
    faulted = !guardedcall([&] { answer = plugin.issupported(filename.c_str(), bytes); }, &fault);
    if (faulted) {
        reportfault(plugin, "IsSupported", fault.signal);
        return false;
    }
    return answer != 0;
}

void tpluginhost::reportfault(const tpluginrecord& plugin, std::string_view entry, int signal) {
    std::string line = "plug-in " + plugin.path.string() + " faulted in " + std::string(entry);
    if (signal)
        line += " (signal " + std::to_string(signal) + ")";
    platform::reportproblem(line);
}

tpluginhost::trelayscope::trelayscope(tpluginhost& host) : host_(host) {
    trelaystate& state = relaystate(host.kind_);
    state.host = &host;
    state.event = host.OnDecoding;
    state.numerator = 0;
    state.denominator = 0;
    state.thread = std::this_thread::get_id();
    state.failure = nullptr;
}

tpluginhost::trelayscope::~trelayscope() {
    trelaystate& state = relaystate(host_.kind_);
    state.host = nullptr;
    state.event = nullptr;
    state.thread = {};
}

void tpluginhost::trelayscope::rethrow() {
    trelaystate& state = relaystate(host_.kind_);
    if (std::exception_ptr failure = std::exchange(state.failure, nullptr))
        std::rethrow_exception(failure);
}

susie_progress tpluginhost::progresscallback() const {
    return kind_ == tpluginkind::image ? &tpluginhost::imageprogress
                                       : &tpluginhost::archiveprogress;
}

int tpluginhost::imageprogress(int numerator, int denominator, std::intptr_t) {
    return relayprogress(tpluginkind::image, numerator, denominator);
}

int tpluginhost::archiveprogress(int numerator, int denominator, std::intptr_t) {
    return relayprogress(tpluginkind::archive, numerator, denominator);
}

// The callback data is not trusted as a pointer: the relay finds its host in the shared
// variables. A callback from a thread other than the caller's would wait for ever on a relay
// window whose thread is busy inside the plug-in, so it is answered without a message.
int tpluginhost::relayprogress(tpluginkind kind, int numerator, int denominator) {
    trelaystate& state = relaystate(kind);
    if (!state.host || state.thread != std::this_thread::get_id())
        return 0;
    if (state.failure)
        return 1;
    state.numerator = numerator;
    state.denominator = denominator;
    try {
        platform::sendmessage(state.host->relaywindow_->handle(), relaymessage(kind));
    } catch (...) {
        // The event failed: ask the plug-in to stop, and raise the failure once it has returned.
        state.failure = std::current_exception();
        return 1;
    }
    return 0;
}

std::int64_t tpluginhost::onrelaymessage(std::uint32_t message) {
    if (message != relaymessage(kind_))
        return 0;
    trelaystate& state = relaystate(kind_);
    if (state.host == this && state.event)
        state.event(this, state.numerator, state.denominator);
    return 0;
}
