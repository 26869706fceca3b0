#pragma once

// Running the outside tools that the benchmarks compare with, and the fixtures they share.

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

// The argument vector of a program's start: pointers into `arguments`, ended by a null pointer.
inline std::vector<char*> argumentvector(std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (auto& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

// Starts a program without a shell and does not wait for it; answers its process id, or -1 when
// it could not be started.
inline pid_t startprogram(std::vector<std::string> arguments) {
    std::vector<char*> argv = argumentvector(arguments);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    return pid;
}

// Runs a program without a shell, its output thrown away; answers its exit status.
inline int spawnquiet(std::vector<std::string> arguments) {
    std::vector<char*> argv = argumentvector(arguments);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int status = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
        waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Writes "many.zip" of 10 000 small deflated members into `folder` (with Pillow's Python);
// answers its path, or an empty path when it could not be made.
inline std::filesystem::path makemanymemberzip(const std::filesystem::path& folder) {
    const std::filesystem::path zip = folder / "many.zip";
    std::ofstream(folder / "makezip.py")
        << "import zipfile,sys\n"
           "with zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED) as z:\n"
           "  for i in range(10000): z.writestr('pictures/%05d.jpg' % i, "
           "b'picture %d ' % i * 20)\n";
    if (spawnquiet({"/usr/bin/python3", (folder / "makezip.py").string(), zip.string()}) != 0)
        return {};
    return zip;
}
