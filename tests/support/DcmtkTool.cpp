/*
 * Finds command-line tools on PATH and runs them as child processes, gathering their stdout and
 * stderr in a temporary log that can be handed back to the caller.
 */
#include "support/DcmtkTool.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

bool DcmtkTool::available(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) {
        return false;
    }
    std::stringstream folders(path);
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        // An empty PATH entry stands for the current folder.
        const auto candidate = std::filesystem::path(folder.empty() ? "." : folder) / name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

int DcmtkTool::run(const std::string& name, const std::vector<std::string>& arguments, std::string* output) {
    static std::atomic<int> runCount{0};
    // The process id keeps test processes running side by side apart, the counter the runs within
    // one process.
    const auto logPath = std::filesystem::temp_directory_path() /
                         ("dcmtk-tool-" + std::to_string(::getpid()) + "-" + std::to_string(runCount++) + ".log");
    std::vector<std::string> argv{name};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    for (auto& argument : argv) {
        // These point into argv's own strings, so argv must stay unchanged until the spawn.
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Must follow the open, since the actions run in order: stderr joins the log only once stdout
    // leads there.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, name.c_str(), &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return -1;
    }
    int status = 0;
    // The log is complete only after the child has ended, so it is read after this wait.
    if (::waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    if (output != nullptr) {
        std::ifstream log(logPath);
        output->assign(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
    }
    std::filesystem::remove(logPath);
    // A tool ended by a signal has no exit status and gives -1 too.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
