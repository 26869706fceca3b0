#pragma once

#include "installer/installfolders.h"
#include "platform/registry.h"

#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A private home for one test: HOME, the XDG data, config and cache folders and the registry
// store point into a fresh folder, so that neither the test nor the programs it starts touch
// the user's own; the installer's own folder ("source") is a subfolder beside it. Everything is
// put back and removed afterwards.
class tscratchhome {
public:
    tscratchhome();
    ~tscratchhome();
    tscratchhome(const tscratchhome&) = delete;
    tscratchhome& operator=(const tscratchhome&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path home() const { return root_ / "home"; }
    std::filesystem::path source() const { return root_ / "source"; }
    std::filesystem::path datahome() const { return home() / ".local/share"; }
    platform::tregistry& registry() { return registry_; }
    tinstallfolders folders() const { return tinstallfolders::current(registry_); }

private:
    std::filesystem::path root_;
    // The variables changed, with their former values (none: unset).
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
    platform::tregistry registry_;
};

void writefile(const std::filesystem::path& file, std::string_view bytes);
std::string readfile(const std::filesystem::path& file);

// A package of the given files, in the installer's format.
std::string packagebytes(const std::vector<std::pair<std::string, std::string>>& files);

// Answers the message boxes that open while it lives, with OK or Cancel, and keeps what they
// said ("caption|text").
class tboxanswerer {
public:
    explicit tboxanswerer(bool ok = true);
    ~tboxanswerer();
    tboxanswerer(const tboxanswerer&) = delete;
    tboxanswerer& operator=(const tboxanswerer&) = delete;
    void answer(bool ok) { ok_ = ok; }
    const std::vector<QString>& seen() const { return seen_; }

private:
    std::unique_ptr<class QTimer> timer_;
    bool ok_;
    std::vector<QString> seen_;
};

// Processes events until `done` holds or the time runs out; answers `done()`.
bool waituntil(const std::function<bool()>& done, int milliseconds = 20000);
