/*
 * Resolves engine names to host paths whose components may differ in the case of A-Z, and opens,
 * stats, lists and creates files through those paths. A name is first tried as written; only when
 * the system reports it missing (ENOENT or ENOTDIR) does resolve_walk go component by component,
 * looking each one up in a cache of each directory's names, folded and sorted. Each lookup stats
 * the directory and reuses its cached names only while its device, inode and nanosecond change
 * stamps are unchanged. A miss in a recently changed directory reads it again, and writing a file
 * or making a directory drops the parent's entry.
 */
#include "host/host_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace host {

namespace {

// When the cache holds this many directories and another is needed, every entry is dropped at
// once, not one evicted.
constexpr size_t CACHE_MAX_DIRS = 1024;
// A directory whose contents changed this recently may change again within
// the same timestamp tick, so a miss in it reads the disk again.
constexpr int64_t SETTLE_NS = 2000000000;

// Only ASCII A-Z are lowered; other bytes, including those of multi-byte characters, must match
// exactly.
char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string folded(const std::string& s)
{
    std::string f(s);
    for (char& c : f) {
        c = fold(c);
    }
    return f;
}

// Whole nanoseconds, so two changes within one second still give different stamps: tv_sec 5 and
// tv_nsec 20 give 5000000020.
int64_t stamp_ns(const struct timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

// The real-time clock is the one file stamps are set from, so load compares like with like.
int64_t now_ns()
{
    struct timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return stamp_ns(t);
}

// dev and ino tell whether the path now names another directory, mtime and ctime whether its
// entries changed; settled is fixed when the names are read.
struct CachedDir {
    dev_t dev = 0;
    ino_t ino = 0;
    int64_t mtime = 0;
    int64_t ctime = 0;
    bool settled = false;
    // Folded name and host name, sorted by folded name, then host name.
    std::vector<std::pair<std::string, std::string>> names;
};

// Keyed by the exact path string that resolve_walk built, "" standing for the current directory
// and "/" for the root.
std::unordered_map<std::string, CachedDir>& cache()
{
    static std::unordered_map<std::string, CachedDir> dirs;
    return dirs;
}

// split leaves a relative name's walk starting from "", which the system calls need as ".".
const char* sys_path(const std::string& path) { return path.empty() ? "." : path.c_str(); }

// "" and "a" give "a", "/" and "a" give "/a", "d" and "a" give "d/a".
std::string join(const std::string& dir, const std::string& name)
{
    if (dir.empty()) {
        return name;
    }
    if (dir.back() == '/') {
        return dir + name;
    }
    return dir + '/' + name;
}

bool same_state(const CachedDir& d, const struct stat& st)
{
    return d.dev == st.st_dev && d.ino == st.st_ino && d.mtime == stamp_ns(st.st_mtim) &&
           d.ctime == stamp_ns(st.st_ctim);
}

// Replaces every name in d with the directory's current entries; "." and ".." are left out, so
// resolve_walk passes them through itself.
bool load(const std::string& path, const struct stat& st, CachedDir& d)
{
    DIR* const dir = opendir(sys_path(path));
    if (dir == nullptr) {
        return false;
    }
    d.names.clear();
    for (const struct dirent* e = readdir(dir); e != nullptr; e = readdir(dir)) {
        const std::string name(e->d_name);
        if (name != "." && name != "..") {
            d.names.emplace_back(folded(name), name);
        }
    }
    closedir(dir);
    // Pairs sort by folded name, then host name, which the lower_bound in find_in relies on.
    std::sort(d.names.begin(), d.names.end());
    d.dev = st.st_dev;
    d.ino = st.st_ino;
    d.mtime = stamp_ns(st.st_mtim);
    d.ctime = stamp_ns(st.st_ctim);
    // Settled only when the newer stamp is more than 2 s old: a directory changed 1.5 s before
    // loading stays unsettled, so each miss in it reads the disk again until a reload finds it
    // settled.
    d.settled = now_ns() - std::max(d.mtime, d.ctime) > SETTLE_NS;
    return true;
}

// The cached contents of a directory, read again when it changed; null when
// it is no readable directory.
CachedDir* cached(const std::string& path, bool reload)
{
    struct stat st{};
    // A path that is not a directory, or that stat can't reach, is never looked up in the cache.
    if (stat(sys_path(path), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return nullptr;
    }
    auto& dirs = cache();
    auto it = dirs.find(path);
    if (it != dirs.end() && !reload && same_state(it->second, st)) {
        return &it->second;
    }
    // The size limit is checked only when a new path is added; reloading a known path never clears
    // the cache.
    if (it == dirs.end()) {
        if (dirs.size() >= CACHE_MAX_DIRS) {
            dirs.clear();
        }
        it = dirs.emplace(path, CachedDir{}).first;
    }
    // A failed read erases the entry, including one that existed before, so old names are never
    // served for a directory that became unreadable.
    if (!load(path, st, it->second)) {
        dirs.erase(it);
        return nullptr;
    }
    return &it->second;
}

// The host name in a cached directory equal to the component, or else the
// first that differs only in case; null when there is none.
const std::string* find_in(const CachedDir& d, const std::string& component)
{
    // All case variants of a name share one folded key and lie together. Looking for "DATA" among
    // "Data" and "data": both fold to "data", "Data" sorts first (capitals precede small letters
    // in ASCII), neither matches exactly, so "Data" is returned.
    const std::string key = folded(component);
    auto it = std::lower_bound(d.names.begin(), d.names.end(), key,
                               [](const std::pair<std::string, std::string>& e, const std::string& k) {
                                   return e.first < k;
                               });
    const std::string* first = nullptr;
    for (; it != d.names.end() && it->first == key; ++it) {
        if (it->second == component) {
            return &it->second;
        }
        if (first == nullptr) {
            first = &it->second;
        }
    }
    return first;
}

const std::string* find_entry(const std::string& dir, const std::string& component)
{
    CachedDir* d = cached(dir, false);
    if (d == nullptr) {
        return nullptr;
    }
    const std::string* found = find_in(*d, component);
    // The second read happens only for a miss in an unsettled directory, where a name made within
    // the same stamp tick could be missing from the cache.
    if (found == nullptr && !d->settled) {
        d = cached(dir, true);
        found = d != nullptr ? find_in(*d, component) : nullptr;
    }
    return found;
}

// '/' separators; the leading '/' of an absolute name is kept.
std::string normalized(const char* name)
{
    std::string n(name);
    // "a\b/c" becomes "a/b/c"; a '\' inside a host name can't be reached.
    std::replace(n.begin(), n.end(), '\\', '/');
    return n;
}

void split(const std::string& name, std::string& root, std::vector<std::string>& parts)
{
    // Empty components from doubled or trailing slashes are dropped: "/a//b/" gives root "/" and
    // parts "a" and "b".
    root = (!name.empty() && name[0] == '/') ? "/" : "";
    parts.clear();
    size_t i = 0;
    while (i < name.size()) {
        const size_t j = std::min(name.find('/', i), name.size());
        if (j > i) {
            parts.emplace_back(name, i, j - i);
        }
        i = j + 1;
    }
}

// Resolves the directories of the name and, unless keep_last, its last
// component too; a kept last component is taken from the directory when a
// case variant of it exists there.
bool resolve_walk(const std::string& name, bool keep_last, std::string& out)
{
    std::string path;
    std::vector<std::string> parts;
    split(name, path, parts);
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        const bool last = i + 1 == parts.size();
        if (part == "." || part == "..") {
            path = join(path, part);
            continue;
        }
        // Each lookup is made in the path built so far, so a case-corrected directory leads the
        // lookup of the next component.
        const std::string* real = find_entry(path, part);
        if (real == nullptr) {
            // A missing component fails the walk unless it is the last and keep_last is set; it is
            // then kept as written, for a file or directory about to be made.
            if (!(last && keep_last)) {
                return false;
            }
            path = join(path, part);
        } else {
            path = join(path, *real);
        }
    }
    out = path;
    return true;
}

// Only these errors mean the name may exist under another case; other errors, such as a refused
// permission, end the call at once.
bool missing(int error) { return error == ENOENT || error == ENOTDIR; }

void forget_parent(const std::string& path)
{
    const size_t slash = path.rfind('/');
    // "dir/file" drops "dir", "/file" drops "/", and "file" drops "", matching the keys
    // resolve_walk builds.
    cache().erase(slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash));
}

} // namespace

bool resolve_path(const char* name, std::string& path)
{
    if (name == nullptr) {
        return false;
    }
    const std::string n = normalized(name);
    struct stat st{};
    // A name that exists as written costs one stat and no directory read.
    if (stat(sys_path(n), &st) == 0) {
        path = n;
        return true;
    }
    return missing(errno) && resolve_walk(n, false, path);
}

bool file_status(const char* name, FileStatus& status)
{
    std::string path;
    struct stat st{};
    if (!resolve_path(name, path) || stat(sys_path(path), &st) != 0) {
        return false;
    }
    // Anything neither a directory nor a regular file gets mode 0.
    status.mode = S_ISDIR(st.st_mode) ? FILE_TYPE_DIRECTORY : (S_ISREG(st.st_mode) ? FILE_TYPE_REGULAR : 0);
    status.size = st.st_size;
    status.mtime = st.st_mtime;
    return true;
}

bool file_exists(const char* name)
{
    FileStatus status;
    return file_status(name, status);
}

namespace {

std::FILE* open_checked(const std::string& path, const char* mode)
{
    std::FILE* const file = std::fopen(sys_path(path), mode);
    if (file == nullptr) {
        return nullptr;
    }
    struct stat st{};
    // fopen may succeed on a directory; fstat catches it and the caller sees EISDIR. A pipe
    // passes, as FileMode::READ allows.
    if (fstat(fileno(file), &st) != 0 || S_ISDIR(st.st_mode)) {
        std::fclose(file);
        errno = EISDIR;
        return nullptr;
    }
    return file;
}

// Opened without waiting (a pipe's open waits for its other end), then
// refused unless it is a regular file; reads and writes wait as usual.
std::FILE* open_regular(const std::string& path, bool write)
{
    const int flags = write ? O_WRONLY | O_CREAT | O_TRUNC : O_RDONLY;
    // O_NONBLOCK keeps the open of a named pipe from waiting for its other end.
    const int fd = ::open(sys_path(path), flags | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        return nullptr;
    }
    struct stat st{};
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // Blocking mode is restored only for a regular file, so its reads and writes wait as usual.
    const int status = regular ? fcntl(fd, F_GETFL) : -1;
    std::FILE* const file =
        status != -1 && fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == 0 ? fdopen(fd, write ? "wb" : "rb") : nullptr;
    if (file == nullptr) {
        // A directory reports EISDIR; any other kind of file, or a failed fstat (which leaves st
        // zeroed), reports EINVAL.
        const int error = regular ? errno : (S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
        ::close(fd);
        errno = error;
    }
    return file;
}

std::FILE* open_as(const std::string& path, FileMode mode)
{
    // Only READ goes through fopen; READ_REGULAR and WRITE go through the non-blocking open.
    return mode == FileMode::READ ? open_checked(path, "rb") : open_regular(path, mode == FileMode::WRITE);
}

} // namespace

std::FILE* open_file(const char* name, FileMode mode)
{
    if (name == nullptr || name[0] == '\0') {
        return nullptr;
    }
    const std::string n = normalized(name);
    std::string path;
    if (mode != FileMode::WRITE) {
        std::FILE* const file = open_as(n, mode);
        // The name as written is used unless it is missing; a failure for any other reason, or a
        // walk that finds nothing, returns that first result.
        if (file != nullptr || !missing(errno) || !resolve_walk(n, false, path)) {
            return file;
        }
        return open_as(path, mode);
    }
    // Writes always resolve first, so an existing case variant of any component, the last
    // included, is reused rather than a second file made beside it.
    if (!resolve_walk(n, true, path)) {
        return nullptr;
    }
    std::FILE* const file = open_as(path, mode);
    // The parent is dropped even when the open failed, so the next lookup reads the disk.
    forget_parent(path);
    return file;
}

bool make_directory(const char* name)
{
    std::string path;
    if (name == nullptr || name[0] == '\0' || !resolve_walk(normalized(name), true, path)) {
        return false;
    }
    if (mkdir(path.c_str(), 0777) == 0) {
        forget_parent(path);
        return true;
    }
    // When mkdir fails, an existing directory at the path still counts as success, so making one
    // twice returns true both times.
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool list_directory(const char* name, std::vector<DirEntry>& entries)
{
    std::string path;
    if (!resolve_path(name, path)) {
        return false;
    }
    DIR* const dir = opendir(sys_path(path));
    if (dir == nullptr) {
        return false;
    }
    const int fd = dirfd(dir);
    for (const struct dirent* e = readdir(dir); e != nullptr; e = readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) {
            continue;
        }
        struct stat st{};
        // fstatat relative to the open directory needs no joined path; flag 0 follows links, so a
        // link to a directory is listed as a directory.
        if (fstatat(fd, e->d_name, &st, 0) != 0) {
            continue; // a dangling link names nothing that could be opened
        }
        DirEntry entry;
        entry.name = e->d_name;
        entry.directory = S_ISDIR(st.st_mode);
        entry.size = entry.directory ? 0 : static_cast<uint64_t>(st.st_size);
        // Entries are appended; what the vector held before the call is kept.
        entries.push_back(std::move(entry));
    }
    closedir(dir);
    return true;
}

void forget_resolved_names() { cache().clear(); }

} // namespace host
