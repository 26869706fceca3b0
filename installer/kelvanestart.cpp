/*
 * Decides how the program starts from its command line and runs the matching wizard. decidestart
 * joins the parameters and treats a ".uix" path as uninstall information; otherwise it looks for
 * "<program>.inx" beside the program. runkelvane then builds the registry store and the user's
 * folders, and checks an uninstall again against that folder's own "kelvane.uix" and the
 * home-folder rule. It then shows the failure box or runs one wizard modally. The exit code is 1
 * after a failure box, the setup wizard's failed() result after setup, and 0 after the uninstall
 * wizard.
 */
#include "installer/kelvanestart.h"

#include "installer/installationform.h"
#include "installer/installfolders.h"
#include "installer/uninstallation.h"
#include "installer/uninstallationform.h"
#include "platform/applicationdirectory.h"
#include "platform/asciicase.h"
#include "platform/registry.h"

#include <QApplication>
#include <QMessageBox>

#include <vector>

// Only the first nine entries count; e.g. {"/a/My", "", "Folder/kelvane.uix"} gives "/a/My
// Folder/kelvane.uix", and the empty entry adds no second blank.
std::string joinparameters(std::span<const std::string> parameters) {
    std::string joined;
    for (std::size_t i = 0; i < parameters.size() && i < 9; ++i) {
        if (parameters[i].empty())
            continue;
        if (!joined.empty())
            joined += ' ';
        joined += parameters[i];
    }
    return joined;
}

tkelvanestart decidestart(std::span<const std::string> parameters, std::string_view programname,
                          const std::filesystem::path& programfolder) {
    tkelvanestart start;
    const std::string joined = joinparameters(parameters);
    std::error_code ec;
    // The extension is compared in ASCII lower case, so "KELVANE.UIX" also means uninstall. A
    // ".uix" path that is not a regular file returns here as a failure and never falls back to
    // setup.
    if (platform::asciilower(std::filesystem::path(joined).extension().string()) == ".uix") {
        start.file = joined;
        // With the error_code overload, a missing or unreadable path yields false instead of
        // throwing.
        if (std::filesystem::is_regular_file(start.file, ec))
            start.mode = tkelvanestart::uninstall;
        else
            start.message = nosetupinformation;
        return start;
    }
    // E.g. programname "kelsetup" and programfolder "/opt/k" look for "/opt/k/kelsetup.inx"; a
    // parameter without ".uix" is ignored here.
    start.file = programfolder / (std::string(programname) + ".inx");
    if (std::filesystem::is_regular_file(start.file, ec))
        start.mode = tkelvanestart::setup;
    else
        start.message = cannotstartalone;
    return start;
}

namespace {

// Modal box with only OK, made before any wizard exists, so it has no parent window.
void failurebox(const std::string& message) {
    QMessageBox box(QMessageBox::Information, QStringLiteral("失敗 - Failure"),
                    QString::fromStdString(message), QMessageBox::Ok);
    box.exec();
}

} // namespace

int runkelvane(int argc, char** argv) {
    QApplication application(argc, argv);
    // The application's title. It is not made the display name, which the platform would append
    // to every window caption: the wizards' captions stand as they are.
    QApplication::setApplicationName(QStringLiteral("Kelvane"));

    // Skips argv[0], the program name; with argc 0 both ends are argv and the list is empty.
    std::vector<std::string> parameters(argv + (argc > 0 ? 1 : 0), argv + argc);
    // The running executable's path from the proc file system, links resolved. Its base name picks
    // the install script, and the whole path goes to the setup wizard.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    tkelvanestart start =
        decidestart(parameters, self.filename().string(), platform::applicationdirectory());
    platform::tregistry registry;
    const tinstallfolders folders = tinstallfolders::current(registry);

    if (start.mode == tkelvanestart::uninstall) {
        // The wizard works on the "kelvane.uix" of the folder it was pointed at, and never on a
        // folder without one, nor on the home folder or one above it.
        const tuninstallation check(start.file, folders, registry);
        const std::string refusal = check.refusal();
        // check.folder() is the canonical folder of start.file, so a "foo.uix" elsewhere still
        // needs a "kelvane.uix" beside it. A missing file takes precedence and gets the standard
        // message instead of the refusal text.
        if (!std::filesystem::is_regular_file(check.folder() / "kelvane.uix")) {
            start.mode = tkelvanestart::failure;
            start.message = nosetupinformation;
        } else if (!refusal.empty()) {
            start.mode = tkelvanestart::failure;
            // The refusal reason goes on its own line under the fixed heading.
            start.message = "このフォルダはアンインストールできません。\n" + refusal;
        }
    }
    // Each enumerator returns inside the switch; the final return is reached only for a value
    // outside the enum.
    switch (start.mode) {
    case tkelvanestart::failure:
        failurebox(start.message);
        return 1;
    case tkelvanestart::uninstall: {
        // The uninstall wizard's outcome does not change the exit code, which is always 0 here.
        Tuninstallationform wizard(start.file, folders, registry);
        wizard.exec();
        return 0;
    }
    case tkelvanestart::setup: {
        Tinstallationform wizard(start.file, self, folders, registry);
        wizard.exec();
        return wizard.failed() ? 1 : 0;
    }
    }
    return 1;
}
