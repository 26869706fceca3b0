#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The archive side of the decoders as the file list sees it: which files are archives and what
// pictures they hold. The archive plug-in host provides it.
class tarchivecatalog {
public:
    virtual ~tarchivecatalog() = default;

    // Loads the archive plug-ins if they are not loaded yet.
    virtual void loadplugins() = 0;
    // True when an archive plug-in takes files of this name's extension.
    virtual bool acceptsarchive(std::string_view filename) = 0;
    // The members of the archive as "name,position,timestamp" lines, in archive order, leaving
    // out members smaller than the minimum size when it is above 0. False when no plug-in
    // accepts the archive.
    virtual bool listmembers(std::string_view archive, std::vector<std::string>& members,
                             std::int64_t minimumsize) = 0;
};
