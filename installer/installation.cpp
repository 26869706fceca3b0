/*
 * Carries out an installation request step by step and records it. run() checks the package file,
 * the script's application name and the folder, then extracts each package entry into the folder
 * and applies the script's Erase and Rename sections. It then saves a byte copy of the script
 * beside the files and creates the SendTo launcher, the shell verbs and the start-menu shortcuts.
 * Last it writes the records file, the uninstall registry values and the uninstaller copy. The
 * helper steps each reopen the script themselves; the first failure stores a file name and reason
 * in problem_ and returns, so later steps stay undone.
 */
#include "installer/installation.h"

#include "installer/inifile.h"
#include "installer/launcher.h"
#include "installer/package.h"
#include "platform/atomicfile.h"
#include "platform/registry.h"

#include <fstream>
#include <sstream>
#include <system_error>

using platform::thive;

namespace {

// The application's name from the script: a single file name, or nothing.
std::string applicationname(const tinifile& script) {
    // Anything holding "..", a backslash, a leading slash or any "/" at all yields an empty name,
    // which run() treats as no name.
    std::string name = script.readstring("profile", "applicationname", "");
    return staysinside(name) && name.find('/') == std::string::npos ? name : std::string();
}

// A launcher title from the script or the user: it becomes a file name inside its folder.
bool validtitle(std::string_view title) {
    // A title such as "Viewer" passes, while "tools/Viewer" or "../Viewer" fails, so the launcher
    // or shortcut lands directly in its folder.
    return staysinside(title) && title.find('/') == std::string_view::npos;
}

} // namespace

bool registershellverb(platform::tregistry& registry, std::string_view extension,
                       std::string_view verb, std::string_view command) {
    const auto type = registry.readstring(thive::classesroot, extension, "");
    if (!type || type->empty() || verb.empty())
        return false;
    // For example, ".txt" whose default value is "txtfile" with the verb "open" puts the command
    // at "txtfile\shell\open\command". An empty verb also returns false above, before any key is
    // touched.
    const std::string verbkey = *type + "\\shell\\" + std::string(verb);
    // The && skips writing the command value when the key could not be created.
    return registry.createkey(thive::classesroot, verbkey) &&
           registry.writestring(thive::classesroot, verbkey + "\\command", "", command);
}

tinstallation::tinstallation(tinstallationrequest request, tinstallfolders folders,
                             platform::tregistry& registry)
    : request_(std::move(request)), folders_(std::move(folders)), registry_(registry) {}

void tinstallation::progress(tinstallbar bar, int position, int maximum) {
    // Without a handler the progress is dropped, so run() also works with no window attached.
    if (OnProgress)
        OnProgress(bar, position, maximum);
}

tinstallresult tinstallation::run() {
    // The error code keeps the filesystem calls from throwing; a failed check reads as "not a
    // regular file".
    std::error_code ec;
    if (!std::filesystem::is_regular_file(request_.packagefile, ec)) {
        problem_ = request_.packagefile.string();
        return tinstallresult::nopackage;
    }
    // The whole directory is checked before the first file is written.
    tpackage package;
    if (!package.open(request_.packagefile, &problem_))
        return tinstallresult::copyfailed;
    const tinifile script(request_.scriptfile);
    const std::string application = applicationname(script);
    if (application.empty()) {
        problem_ = request_.scriptfile.string() + ": no valid \"applicationname\"";
        return tinstallresult::copyfailed;
    }

    // One form without and one with the trailing slash, e.g. "/opt/app//" gives "/opt/app" for the
    // records and "/opt/app/" for paths. A typed "/" becomes empty and is then refused by
    // folderproblem.
    const std::string folder = withouttrailingslash(request_.folder);
    const std::filesystem::path installation = withtrailingslash(folder);
    if (const std::string problem = folderproblem(folder); !problem.empty()) {
        problem_ = request_.folder + ": " + problem;
        return tinstallresult::copyfailed;
    }
    // A failure here is not reported; it shows up as the first extraction failure.
    std::filesystem::create_directories(installation, ec);
    // The uninstall key exists before any file is copied; its values are written only at the end.
    registry_.createkey(thive::localmachine, std::string(uninstallkey) + application);
    tinifile records(folders_.windows / "kelvane.ini");

    const auto& entries = package.entries();
    // The maximum is the last index, not the count: three entries report positions 0, 1 and 2
    // against a maximum of 2. An empty package gets maximum 0, which the callers read as a full
    // bar.
    const int lastindex = entries.empty() ? 0 : static_cast<int>(entries.size()) - 1;
    progress(tinstallbar::files, 0, lastindex);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!package.extract(entries[i], installation / entries[i].name, &problem_))
            return tinstallresult::copyfailed;
        progress(tinstallbar::files, static_cast<int>(i), lastindex);
    }
    if (entries.empty())
        progress(tinstallbar::files, 0, 0);

    // Runs after every entry is extracted, so the Erase and Rename lines act on the extracted
    // names.
    applyerasuresandrenamings(installation);

    progress(tinstallbar::information, 0, 2);
    // Binary mode keeps the script's bytes unchanged in the copy that the uninstall command names.
    std::ifstream scripttext(request_.scriptfile, std::ios::binary);
    std::ostringstream content;
    content << scripttext.rdbuf();
    if (!platform::writefileatomically(installation / "kelvane.uix", content.str(), &problem_))
        return tinstallresult::copyfailed;
    progress(tinstallbar::information, 1, 2);

    // An empty or invalid title skips the launcher without failing the run.
    if (!request_.sendtotitle.empty() && validtitle(request_.sendtotitle))
        createsendtolauncher(installation / application,
                             (folders_.sendto / request_.sendtotitle).string());

    // Failures of shell verbs and shortcuts are not reported; the run goes on.
    registershellverbs(installation.string());
    createstartmenu(installation);

    // The application name is the records section; the wizard reads these two keys back as
    // defaults on a later run.
    records.writestring(application, "LicenceName", request_.username);
    records.writestring(application, "InstallationDirectory", folder);
    std::string reason;
    std::filesystem::create_directories(folders_.windows, ec);
    if (!records.save(&reason)) {
        problem_ = records.filename().string() + ": " + reason;
        return tinstallresult::recordfailed;
    }
    // The uninstall command is the copied uninstaller followed by the path of the script copy.
    const std::string key = std::string(uninstallkey) + application;
    registry_.writestring(thive::localmachine, key, "DisplayName",
                          script.readstring("profile", "uninstallationtitle", ""));
    registry_.writestring(thive::localmachine, key, "UninstallString",
                          (folders_.windows / "kelvane").string() + " " +
                              (installation / "kelvane.uix").string());
    if (!copyself())
        return tinstallresult::copyfailed;
    progress(tinstallbar::information, 2, 2);
    return tinstallresult::done;
}

// Erase lines name files by their keys; Rename lines rename a key to its value. Names that would
// leave the folder are skipped and errors are ignored, so a missing file is no failure.
void tinstallation::applyerasuresandrenamings(const std::filesystem::path& folder) {
    const tinifile script(request_.scriptfile);
    std::error_code ec;
    for (const auto& [name, value] : script.entries("Erase"))
        if (staysinside(name))
            std::filesystem::remove(folder / name, ec);
    for (const auto& [from, to] : script.entries("Rename"))
        if (staysinside(from) && staysinside(to))
            std::filesystem::rename(folder / from, folder / to, ec);
}

// Each Relation line reads "extension = verb,command", and the command is appended to the folder,
// which ends with "/": ".txt = open,viewer %1" in "/opt/app/" registers "/opt/app/viewer %1".
// Lines without a comma are skipped.
void tinstallation::registershellverbs(const std::string& folder) {
    const tinifile script(request_.scriptfile);
    for (const auto& [extension, value] : script.entries("Relation")) {
        const std::size_t comma = value.find(',');
        if (comma == std::string::npos)
            continue;
        registershellverb(registry_, extension, value.substr(0, comma),
                          folder + value.substr(comma + 1));
    }
}

void tinstallation::createstartmenu(const std::filesystem::path& folder) {
    const tinifile script(request_.scriptfile);
    const std::filesystem::path menu = folders_.programs / startmenufolder;
    std::error_code ec;
    std::filesystem::create_directories(menu, ec);
    const auto shortcuts = script.entries("ShortCut");
    const int count = static_cast<int>(shortcuts.size());
    progress(tinstallbar::environment, 0, count);
    // Unlike the file bar, positions here run 1 to count after each shortcut, so two shortcuts
    // report 0, 1, 2 against a maximum of 2.
    for (int i = 0; i < count; ++i) {
        const auto& [file, title] = shortcuts[static_cast<std::size_t>(i)];
        if (staysinside(file) && validtitle(title))
            createshortcut(folder / file, (menu / title).string());
        progress(tinstallbar::environment, i + 1, count);
    }
    if (count == 0)
        progress(tinstallbar::environment, 0, 0);
}

bool tinstallation::copyself() {
    // Copied beside its place and renamed, so a running uninstaller copy is replaced whole.
    const std::filesystem::path target = folders_.windows / "kelvane";
    const std::filesystem::path temporary = folders_.windows / ".kelvane.new";
    std::error_code ec;
    std::filesystem::copy_file(request_.selfexecutable, temporary,
                               std::filesystem::copy_options::overwrite_existing, ec);
    // Each step runs only when the one before left no error; 0755 makes the copy executable by
    // everyone and writable by its owner.
    if (!ec)
        std::filesystem::permissions(temporary, std::filesystem::perms(0755),
                                     std::filesystem::perm_options::replace, ec);
    if (!ec)
        std::filesystem::rename(temporary, target, ec);
    if (ec) {
        problem_ = target.string() + ": " + ec.message();
        // The error of the cleanup is not reported; problem_ already holds the first reason.
        std::filesystem::remove(temporary, ec);
        return false;
    }
    return true;
}
