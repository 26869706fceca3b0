/*
 * Gives each test a fresh folder under the system temp directory that stands in for the home,
 * data, config and cache folders, the registry store and the application folder. It puts the
 * environment and platform settings back, and removes the folder, when the test ends. The helpers
 * write and read whole files, build package bytes, answer message boxes from a timer and wait
 * while events run.
 */
#include "tests/installer/scratchhome.h"

#include "installer/package.h"
#include "platform/applicationdirectory.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

std::filesystem::path makescratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kelvane-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place with the name of the folder it made, so pattern then
    // holds the new folder's path.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a scratch folder");
    return pattern;
}

} // namespace

// registry_ is declared after root_, so root_ is already set when registry_ is built from it.
tscratchhome::tscratchhome() : root_(makescratch()), registry_(root_ / "registry") {
    std::filesystem::create_directories(datahome());
    std::filesystem::create_directories(source());
    const std::pair<const char*, std::filesystem::path> variables[] = {
        {"HOME", home()},
        {"XDG_DATA_HOME", datahome()},
        {"XDG_CONFIG_HOME", home() / ".config"},
        {"XDG_CACHE_HOME", home() / ".cache"}};
    for (const auto& [name, value] : variables) {
        // The former value is saved before setenv so the destructor can restore it, or unset a
        // variable that was unset before.
        const char* old = std::getenv(name);
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name, value.c_str(), 1);
    }
    platform::setregistrydirectory(root_ / "registry");
    platform::setapplicationdirectory(source());
}

tscratchhome::~tscratchhome() {
    // The platform folders are cleared before the environment is restored and the tree is removed.
    platform::setapplicationdirectory({});
    platform::setregistrydirectory({});
    for (const auto& [name, value] : saved_) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(root_, ec);
}

void writefile(const std::filesystem::path& file, std::string_view bytes) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readfile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string packagebytes(const std::vector<std::pair<std::string, std::string>>& files) {
    std::string bytes;
    // Writes a 32-bit value little-endian, lowest byte first.
    auto put32 = [&](std::uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<char>((value >> shift) & 0xff));
    };
    put32(static_cast<std::uint32_t>(files.size()));
    for (const auto& [name, content] : files) {
        // Each name is cut or zero-padded to 16 bytes and followed by its size. For example, two
        // files make 4 + 2 * 20 header bytes, and the contents follow in the same order.
        std::string field = name.substr(0, 16);
        field.resize(16, '\0');
        bytes += field;
        put32(static_cast<std::uint32_t>(content.size()));
    }
    for (const auto& file : files)
        bytes += file.second;
    return bytes;
}

tboxanswerer::tboxanswerer(bool ok) : timer_(std::make_unique<QTimer>()), ok_(ok) {
    QObject::connect(timer_.get(), &QTimer::timeout, [this] {
        // Polls every 20 ms and answers only a visible message box that is the active modal
        // widget.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        seen_.push_back(box->windowTitle() + "|" + box->text());
        QAbstractButton* button = box->button(ok_ ? QMessageBox::Ok : QMessageBox::Cancel);
        // If the box has neither an OK nor a Cancel button, its first button is clicked instead.
        if (!button)
            button = box->buttons().value(0);
        button->click();
    });
    timer_->start(20);
}

tboxanswerer::~tboxanswerer() = default;

bool waituntil(const std::function<bool()>& done, int milliseconds) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < milliseconds)
        QTest::qWait(10);
    // done() is asked once more after the loop, so the answer reflects the final state even when
    // the time ran out.
    return done();
}
