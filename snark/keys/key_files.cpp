#include "snark/keys/key_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ext/stdio_filebuf.h>
#include <fstream>
#include <mutex>
#include <set>
#include <vector>

#include "lib_utils/tarvik/utils/logging.hpp"

namespace ethsnarks {

namespace {

const std::string kTemporaryMark = ".tmp.";

// Temporary files this process is writing right now. Registered before the
// file is created, so a sweep never takes one of them for a leftover.
struct Temporaries {
    std::mutex mutex;
    std::set<std::string> paths;

    static Temporaries& get()
    {
        // Never destroyed: the exit hook below still reads it.
        static Temporaries* temporaries = [] {
            auto* made = new Temporaries();
            // A process that ends while a write runs (on another thread) leaves no
            // temporary file behind; the writer's rename then fails harmlessly.
            std::atexit([] {
                Temporaries& all = get();
                std::lock_guard<std::mutex> lock(all.mutex);
                for (const std::string& path : all.paths) std::remove(path.c_str());
            });
            return made;
        }();
        return *temporaries;
    }
};

// Removes the temporary file unless it was renamed into place.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string path) : path_(std::move(path))
    {
        Temporaries& all = Temporaries::get();
        std::lock_guard<std::mutex> lock(all.mutex);
        all.paths.insert(path_);
    }
    ~TemporaryFile()
    {
        Temporaries& all = Temporaries::get();
        std::lock_guard<std::mutex> lock(all.mutex);
        if (!kept_) std::remove(path_.c_str());
        all.paths.erase(path_);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::string& path() const { return path_; }
    bool rename_to(const std::string& target)
    {
        kept_ = std::rename(path_.c_str(), target.c_str()) == 0;
        return kept_;
    }

private:
    std::string path_;
    bool kept_ = false;
};

bool all_digits(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The pid of a name "<final name>.tmp.<pid>.<n>", or -1 for any other name.
long temporary_owner(const std::string& name)
{
    const size_t mark = name.rfind(kTemporaryMark);
    if (mark == std::string::npos || mark == 0) return -1;
    const std::string rest = name.substr(mark + kTemporaryMark.size());
    const size_t dot = rest.find('.');
    if (dot == std::string::npos) return -1;
    const std::string pid = rest.substr(0, dot);
    if (!all_digits(pid) || !all_digits(rest.substr(dot + 1)) || pid.size() > 9) return -1;
    return std::stol(pid);
}

}  // namespace

bool write_file_atomically(const std::string& path, const std::string& what,
                           const std::function<void(std::ostream&)>& write)
{
    static std::atomic<uint64_t> counter{0};
    TemporaryFile temporary(path + kTemporaryMark + std::to_string(::getpid()) + "." +
                            std::to_string(counter.fetch_add(1)));
    bool written = false;
    {
        std::ofstream out(temporary.path(), std::ios::binary | std::ios::trunc);
        if (out.is_open()) {
            write(out);
            out.flush();
            written = static_cast<bool>(out);
            out.close();
            written = written && !out.fail();
        }
    }
    if (written && temporary.rename_to(path)) {
        return true;
    }
    TLOG(ERROR) << "Cannot write " << what << " file: " << path;
    return false;
}

size_t remove_stale_temporaries(const std::string& dir)
{
    DIR* handle = ::opendir(dir.c_str());
    if (handle == nullptr) return 0;
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(handle)) {
        const std::string name = entry->d_name;
        const long owner = temporary_owner(name);
        if (owner <= 0) continue;
        const std::string path = dir + "/" + name;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (owner == static_cast<long>(::getpid())) {
            // Ours only while this process writes it; else an earlier process
            // that had the same pid left it.
            Temporaries& all = Temporaries::get();
            std::lock_guard<std::mutex> lock(all.mutex);
            if (all.paths.count(path) != 0) continue;
        } else if (::kill(static_cast<pid_t>(owner), 0) == 0 || errno != ESRCH) {
            continue;  // its writer may still be running
        }
        stale.push_back(path);
    }
    ::closedir(handle);
    size_t removed = 0;
    for (const std::string& path : stale) {
        if (std::remove(path.c_str()) == 0) {
            ++removed;
            TLOG(WARNING) << "removed leftover temporary key file: " << path;
        }
    }
    return removed;
}

void writeToFile(const std::string& path, const libsnark::mcl_proving_key_nozk& key)
{
    write_file_atomically(path, "proving key", [&](std::ostream& out) { libsnark::operator<<(out, key); });
}

void writeToFile(const std::string& path, const libsnark::mcl_proving_key& key)
{
    write_file_atomically(path, "proving key", [&](std::ostream& out) { libsnark::operator<<(out, key); });
}

template<typename KeyT>
KeyT loadFromFile(const std::string& path)
{
    // Opened without blocking and read only when it is a regular file: a FIFO
    // in place of the key would block a plain open for ever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    TVALIDATE(fd >= 0) << "Cannot open proving key file: " << path;
    __gnu_cxx::stdio_filebuf<char> file(fd, std::ios::in | std::ios::binary);  // closes fd
    struct stat st;
    TVALIDATE(::fstat(fd, &st) == 0) << "Cannot open proving key file: " << path;
    TVALIDATE(S_ISREG(st.st_mode)) << "proving key file " << path << " is not a regular file";
    std::istream in(&file);
    KeyT key;
    libsnark::operator>>(in, key);
    TVALIDATE(in.peek() == std::char_traits<char>::eof()) << "proving key file has trailing bytes: " << path;
    return key;
}

template libsnark::mcl_proving_key_nozk loadFromFile<libsnark::mcl_proving_key_nozk>(const std::string&);
template libsnark::mcl_proving_key loadFromFile<libsnark::mcl_proving_key>(const std::string&);

libsnark::mcl_proving_key_nozk load_proving_key(const char* path)
{
    TCHECK(path != nullptr) << "load_proving_key: null path";
    return loadFromFile<libsnark::mcl_proving_key_nozk>(std::string(path));
}

}  // namespace ethsnarks
