#pragma once

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sched.h>
#include <string>
#include <sys/mount.h>

namespace wrenfal::testing {

// A small tmpfs over `at`, mounted in a mount namespace of this process's own, so that it
// vanishes with the test and the machine's mounts never see it. Needs root and a process that
// has not started threads yet; `ok()` is false (and `why()` says so) where it cannot be had,
// which a test turns into a skip.
class PrivateTmpfs {
public:
    PrivateTmpfs(std::filesystem::path at, std::size_t bytes)
        : at_(std::move(at))
        , options_("size=" + std::to_string(bytes)) {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            why_ =
                std::string("no mount namespace of its own (root, no threads yet): ") + std::strerror(errno);
            return;
        }
        std::error_code ignored;
        std::filesystem::create_directories(at_, ignored);
        if (::mount("tmpfs", at_.c_str(), "tmpfs", 0, options_.c_str()) != 0) {
            why_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
    }
    PrivateTmpfs(const PrivateTmpfs&) = delete;
    PrivateTmpfs& operator=(const PrivateTmpfs&) = delete;
    ~PrivateTmpfs() {
        if (mounted_)
            ::umount2(at_.c_str(), MNT_DETACH);
    }

    bool ok() const { return mounted_; }
    const std::string& why() const { return why_; }

    // Mounted read-only, or for writing again; its files stay as they are.
    bool setReadOnly(bool readOnly) {
        unsigned long flags = MS_REMOUNT;
        if (readOnly)
            flags |= MS_RDONLY;
        return ::mount("tmpfs", at_.c_str(), "tmpfs", flags, options_.c_str()) == 0;
    }

private:
    std::filesystem::path at_;
    std::string options_;
    std::string why_;
    bool mounted_ = false;
};

} // namespace wrenfal::testing
