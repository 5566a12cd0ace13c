#pragma once
// A scratch folder for a test or a fuzz target: made in the temporary folder
// (TMPDIR, which `make test` points at a folder of its own and checks is
// empty at the end) under a name no other process or test shares, and removed
// with everything in it when it goes. A process that exits while it still
// holds some (a death test's child that a fatal error ends, a target that
// keeps its scratch for good) removes them at exit.
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace scratch {

// The folders that live scratch holds, each with the process that made it:
// the child of a forked death test exits with its parent's in the list, and
// must leave them be.
class Made {
public:
    static Made& list()
    {
        static Made made;
        return made;
    }
    void add(const std::filesystem::path& folder)
    {
        const std::lock_guard<std::mutex> hold(lock_);
        folders_.emplace_back(getpid(), folder);
    }
    void drop(const std::filesystem::path& folder)
    {
        const std::lock_guard<std::mutex> hold(lock_);
        for (auto f = folders_.begin(); f != folders_.end(); ++f) {
            if (f->second == folder) {
                folders_.erase(f);
                return;
            }
        }
    }
    ~Made()
    {
        for (const auto& [pid, folder] : folders_) {
            if (pid == getpid()) {
                std::error_code ignored;
                std::filesystem::remove_all(folder, ignored);
            }
        }
    }

private:
    std::mutex lock_;
    std::vector<std::pair<pid_t, std::filesystem::path>> folders_;
};

// A new folder in the temporary folder named `prefix` and six characters
// that make it unique; empty when none could be made. A '/' in the prefix
// (a parameterised test's name) becomes '_', so that the folder is one level.
inline std::filesystem::path make_folder(std::string prefix)
{
    std::error_code error;
    std::filesystem::path temp = std::filesystem::temp_directory_path(error);
    if (error) {
        temp = "/tmp";
    }
    for (char& c : prefix) {
        if (c == '/') {
            c = '_';
        }
    }
    std::string pattern = (temp / (prefix + "XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) {
        return {};
    }
    return pattern;
}

class ScratchDir {
public:
    explicit ScratchDir(const std::string& prefix) : root_(make_folder(prefix))
    {
        if (!root_.empty()) {
            Made::list().add(root_);
        }
    }
    ~ScratchDir()
    {
        if (!saved_.empty()) {
            std::error_code ignored;
            std::filesystem::current_path(saved_, ignored);
        }
        if (!root_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(root_, ignored);
            Made::list().drop(root_);
        }
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    // Makes the folder the current directory until it goes.
    void enter()
    {
        saved_ = std::filesystem::current_path();
        std::filesystem::current_path(root_);
    }

    const std::filesystem::path& root() const { return root_; }
    std::string path(const std::string& relative = "") const { return (root_ / relative).string(); }

private:
    std::filesystem::path root_;
    std::filesystem::path saved_;
};

} // namespace scratch
