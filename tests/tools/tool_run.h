/*
 * Starts the tool as a separate process, waits for it with a time limit and gathers its exit
 * status, output, running time and peak memory into one result. The fixture owns a temporary
 * folder that holds both the test's library and, during a run, the captured output. Settings that
 * would lead the tool to the user's own library are taken out of its environment, so a test has to
 * pass them itself. Failing to start is recorded as a test failure, yet a result still comes back.
 */
#pragma once

// Runs the real wrenfal-library binary in a fresh temporary folder per test.
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace wrenfal {

namespace fs = std::filesystem;

struct ToolRun {
    // Stays -1 when the tool could not be started.
    int status = -1; // 128 + the signal when one ended it
    double seconds = 0;
    double peakMiB = 0; // the process's peak resident memory
    std::string out;
    std::string err;
};

// A file that cannot be opened reads as an empty string, the same as an empty file.
inline std::string readFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return std::move(text).str();
}

inline void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A fresh folder for each test, removed afterwards.
class ToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "wrenfal-tool-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override { fs::remove_all(root_); }

    const fs::path& root() const { return root_; }

    // Runs the tool with `args`; the environment is this process's without XDG_DATA_HOME and HOME,
    // plus `env` (a null value leaves the variable unset).
    ToolRun run(const std::vector<std::string>& args,
                const std::map<std::string, std::string>& env = {}) const {
        // The first word is the program's path, which also serves as its argv[0].
        std::vector<std::string> words{WRENFAL_LIBRARY_TOOL};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string_view variable(*entry);
            if (!variable.starts_with("XDG_DATA_HOME=") && !variable.starts_with("HOME=")) {
                environment.emplace_back(variable);
            }
        }
        for (const auto& [key, value] : env) {
            environment.push_back(key + "=" + value);
        }
        // Output goes to files rather than pipes: the tool can write any amount without blocking,
        // though nothing is read until it has ended.
        const fs::path out = root_ / "stdout", err = root_ / "stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ToolRun result;
        pid_t pid = 0;
        // posix_spawn() takes the path as it is, without a PATH search. The pointer lists are
        // temporaries that last until the call returns, and they point into the two string
        // vectors.
        const int spawned = posix_spawn(&pid, words[0].c_str(), &actions, nullptr, pointers(words).data(),
                                        pointers(environment).data());
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(spawned, 0) << "cannot start " << words[0];
        // A run that hangs is stopped after a generous while, and fails by its time.
        const auto started = std::chrono::steady_clock::now();
        int status = 0;
        struct rusage usage {};
        // Polls every 2 ms. After 30 seconds it sends SIGKILL but keeps looping, since the child
        // still has to be collected; such a run ends with status 128 + 9 = 137. wait4() gives the
        // resource use of this one child.
        while (spawned == 0) {
            const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
            if (done == pid) {
                break;
            }
            if (std::chrono::steady_clock::now() - started > std::chrono::seconds(30)) {
                ::kill(pid, SIGKILL);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        // Linux reports ru_maxrss in KiB.
        result.peakMiB = double(usage.ru_maxrss) / 1024.0;
        if (spawned == 0 && WIFEXITED(status)) {
            result.status = WEXITSTATUS(status);
        } else if (spawned == 0 && WIFSIGNALED(status)) {
            // A segmentation fault, signal 11, gives 139, which no expected exit status here can
            // be mistaken for.
            result.status = 128 + WTERMSIG(status);
        }
        result.out = readFile(out);
        result.err = readFile(err);
        // Removed so that the folder holds only what the test and the tool put there.
        fs::remove(out);
        fs::remove(err);
        return result;
    }

private:
    // exec-style calls want non-const pointers with a null at the end. The result is valid only
    // while `words` and its strings stay unchanged.
    static std::vector<char*> pointers(std::vector<std::string>& words) {
        std::vector<char*> result;
        for (std::string& word : words) {
            result.push_back(word.data());
        }
        result.push_back(nullptr);
        return result;
    }

    fs::path root_;
};

} // namespace wrenfal
