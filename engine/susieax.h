#pragma once

#include "engine/archivecatalog.h"
#include "engine/pluginhost.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Host of the archive plug-ins ("00AM" *.spi libraries): lists the members of an archive, finds
// one by name and extracts it into memory. Every call reads the archive whole into memory and
// hands it to the plug-ins, which never touch the disk.
class tpluginblock;

class tsusieax : public tpluginhost {
public:
    tsusieax();
    ~tsusieax() override;

    // The lower-cased extension of the name, with its dot, is one that some plug-in declared.
    bool acceptsarchive(std::string_view filename) const { return acceptsextension(filename); }
    // Clears `members`, then lists the archive's members as "name,position,timestamp" lines in
    // archive order, leaving out those whose uncompressed size is below `minimumsize` when it is
    // above 0. The members come from the first plug-in that takes the archive and lists it.
    // True when some plug-in took the archive.
    bool listmembers(const std::string& archive, std::vector<std::string>& members,
                     std::int64_t minimumsize);
    // The position of the first member whose file name equals `name` without regard to case, or
    // -1.
    std::int64_t findmember(const std::string& archive, std::string_view name);
    // Appends the member's bytes to `stream`; false (nothing appended) when no plug-in extracts
    // it.
    bool extractmember(const std::string& archive, std::int64_t position,
                       std::vector<std::uint8_t>& stream);

    // The host as the file-list rebuild sees it.
    tarchivecatalog& catalog();

private:
    class tcatalog;
    // Asks the plug-in for the archive's member records, guarded; false (with the fault
    // reported) when the plug-in faulted.
    bool archiveinfo(const tpluginrecord& plugin, const std::vector<std::uint8_t>& content,
                     tpluginblock& records, int& answer);

    std::unique_ptr<tcatalog> catalog_;
};
