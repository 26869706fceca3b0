/*
 * Hosts archive plug-ins. Each public call reads the archive whole into a byte vector, walks the
 * loaded plug-ins in order, skips those that supports() turns down, and uses the first plug-in
 * that answers with member records or member bytes. Every plug-in call goes through guardedcall,
 * and a fault reported there ends the search with a failure rather than moving on to the next
 * plug-in. The nested tcatalog forwards the file-list rebuild's catalogue calls to this host.
 */
#include "engine/susieax.h"

#include "engine/guardedcall.h"
#include "engine/memberrecords.h"
#include "engine/pluginblock.h"

#include <QString>

#include <fstream>
#include <optional>

namespace {

// The whole file, or nothing when it cannot be read.
std::optional<std::vector<std::uint8_t>> readwhole(const std::string& path) {
    // Opening at the end (ios::ate) lets tellg give the size, so the buffer is allocated once
    // before seeking back. A file that cannot be opened, sized or fully read gives nullopt.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return std::nullopt;
    const std::streamoff size = in.tellg();
    if (size < 0)
        return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size))
        return std::nullopt;
    return bytes;
}

// Both views are decoded as UTF-8 and compared by Qt without regard to case, so letters beyond
// ASCII also match across case.
bool sameignoringcase(std::string_view a, std::string_view b) {
    return QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size()))
               .compare(QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size())),
                        Qt::CaseInsensitive) == 0;
}

} // namespace

// Holds a reference to its host, so it must not outlive the tsusieax that owns it through
// catalog_.
class tsusieax::tcatalog : public tarchivecatalog {
public:
    explicit tcatalog(tsusieax& host) : host_(host) {}
    void loadplugins() override { host_.loadplugins(); }
    bool acceptsarchive(std::string_view filename) override {
        return host_.acceptsarchive(filename);
    }
    bool listmembers(std::string_view archive, std::vector<std::string>& members,
                     std::int64_t minimumsize) override {
        // The catalogue passes a string_view, but the host's listing takes a std::string path, so
        // a copy is made here.
        return host_.listmembers(std::string(archive), members, minimumsize);
    }

private:
    tsusieax& host_;
};

tsusieax::tsusieax()
    : tpluginhost(tpluginkind::archive), catalog_(std::make_unique<tcatalog>(*this)) {}

tsusieax::~tsusieax() = default;

tarchivecatalog& tsusieax::catalog() {
    return *catalog_;
}

bool tsusieax::archiveinfo(const tpluginrecord& plugin, const std::vector<std::uint8_t>& content,
                           tpluginblock& records, int& answer) {
    tguardfault fault;
    // When the call completes, the plug-in's own status is left in answer for the caller to judge.
    // Only a fault makes this method fail, after reportfault has recorded the plug-in, the entry
    // name and the signal.
    if (guardedcall(
            [&] {
                answer = plugin.getarchiveinfo(reinterpret_cast<const char*>(content.data()),
                                               static_cast<std::intptr_t>(content.size()),
                                               SUSIE_INPUTMEMORY, records.receiver());
            },
            &fault))
        return true;
    reportfault(plugin, "GetArchiveInfo", fault.signal);
    return false;
}

bool tsusieax::listmembers(const std::string& archive, std::vector<std::string>& members,
                           std::int64_t minimumsize) {
    members.clear();
    const std::optional<std::vector<std::uint8_t>> content = readwhole(archive);
    if (!content)
        return false;
    bool accepted = false;
    // A plug-in that turns the archive down is skipped, but one that faults while being asked ends
    // the listing with false.
    for (const tpluginrecord& plugin : plugins()) {
        bool faulted = false;
        if (!supports(plugin, archive, *content, faulted)) {
            if (faulted)
                return false;
            continue;
        }
        // Acceptance is set before the listing is asked for. A plug-in that takes the archive but
        // answers a failure or no records still makes the result true, with members left empty.
        accepted = true;
        tpluginblock records;
        int answer = -1;
        if (!archiveinfo(plugin, *content, records, answer)) {
            members.clear();
            return false;
        }
        if (answer != SUSIE_SUCCESS || records.empty())
            continue;
        // One plug-in's listing is the archive's: a second plug-in that takes the same archive
        // would list every member again.
        walkmemberrecords(records.content(), [&](const tmemberrecord& record) {
            if (record.filename.empty())
                return true;
            // The size filter is off for a minimumsize of 0 or below. With 500, a member of 499
            // bytes is dropped and one of 500 is kept; a kept "a.jpg" at position 1024 with
            // timestamp 0 becomes "a.jpg,1024,0".
            if (minimumsize <= 0 || minimumsize <= static_cast<std::int64_t>(record.filesize)) {
                std::string line(record.filename);
                line += ',';
                line += std::to_string(record.position);
                line += ',';
                line += std::to_string(record.timestamp);
                members.push_back(std::move(line));
            }
            return true;
        });
        break;
    }
    return accepted;
}

std::int64_t tsusieax::findmember(const std::string& archive, std::string_view name) {
    const std::optional<std::vector<std::uint8_t>> content = readwhole(archive);
    if (!content)
        return -1;
    for (const tpluginrecord& plugin : plugins()) {
        bool faulted = false;
        if (!supports(plugin, archive, *content, faulted)) {
            if (faulted)
                return -1;
            continue;
        }
        tpluginblock records;
        int answer = -1;
        if (!archiveinfo(plugin, *content, records, answer)) {
            return -1;
        }
        // Unlike the listing, a plug-in that answers a failure, or whose records hold no member of
        // that name, lets the next plug-in try.
        if (answer != SUSIE_SUCCESS)
            continue;
        std::int64_t position = -1;
        walkmemberrecords(records.content(), [&](const tmemberrecord& record) {
            if (!sameignoringcase(record.filename, name))
                return true;
            position = record.position;
            // Returning false stops the walk, so the earliest record of that name wins.
            return false;
        });
        if (position >= 0)
            return position;
    }
    return -1;
}

bool tsusieax::extractmember(const std::string& archive, std::int64_t position,
                             std::vector<std::uint8_t>& stream) {
    const std::optional<std::vector<std::uint8_t>> content = readwhole(archive);
    if (!content)
        return false;
    trelayscope relay(*this);
    // Once the archive has been read, the begin and completed events fire as a pair, even when the
    // position is out of range or no plug-in extracts the member.
    if (OnDecodeBegining)
        OnDecodeBegining(this);
    bool extracted = false;
    // The member's position must lie inside the archive: the plug-in reads from there on.
    const bool inside = position >= 0 && static_cast<std::uint64_t>(position) < content->size();
    for (const tpluginrecord& plugin : plugins()) {
        if (!inside)
            break;
        bool faulted = false;
        if (!supports(plugin, archive, *content, faulted)) {
            if (faulted)
                break;
            continue;
        }
        tpluginblock member;
        int answer = -1;
        tguardfault fault;
        const bool completed = guardedcall(
            [&] {
                // The plug-in sees the archive from the member's position on. For position 100 in
                // a 1000-byte archive it gets a pointer 100 bytes in and a length of 900, and its
                // output goes to the member block's receiver.
                answer =
                    plugin.getfile(reinterpret_cast<const char*>(content->data()) + position,
                                   static_cast<std::intptr_t>(content->size() -
                                                              static_cast<std::size_t>(position)),
                                   reinterpret_cast<char*>(member.receiver()),
                                   SUSIE_INPUTMEMORY | SUSIE_OUTPUTMEMORY, progresscallback(), 0);
            },
            &fault);
        relay.rethrow();
        // A fault stops extraction outright instead of trying another plug-in.
        if (!completed) {
            reportfault(plugin, "GetFile", fault.signal);
            break;
        }
        if (answer != SUSIE_SUCCESS || member.empty())
            continue;
        // Fires only when a plug-in produced bytes, just before they are appended after whatever
        // stream already held.
        if (OnAssignBegining)
            OnAssignBegining(this);
        const std::span<const std::uint8_t> bytes = member.content();
        stream.insert(stream.end(), bytes.begin(), bytes.end());
        extracted = true;
        break;
    }
    if (OnDecodeCompleted)
        OnDecodeCompleted(this);
    return extracted;
}
