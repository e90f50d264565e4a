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
#include <cstring>
#include <ext/stdio_filebuf.h>
#include <istream>
#include <mutex>
#include <ostream>
#include <set>
#include <stdexcept>
#include <streambuf>
#include <vector>

#include "lib_utils/tarvik/utils/logging.hpp"
#include "lib_utils/tarvik/utils/threads.hpp"
#include "snark/keys/write_back.hpp"

namespace ethsnarks {

namespace detail {
SyncRangeCall sync_range = &::sync_file_range;
}  // namespace detail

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
        rename_error_ = kept_ ? 0 : errno;
        return kept_;
    }
    int rename_error() const { return rename_error_; }

private:
    std::string path_;
    bool kept_ = false;
    int rename_error_ = 0;
};

// An output buffer over a file descriptor that keeps the first write error,
// so that a failure can say why (a file stream only says that it failed).
// A large key takes many seconds to write: once the orderly stop begins,
// nothing more is written (interrupted() tells). The pages written are
// handed to the disk window by window, waiting for the window before: the
// final sync, which a stop cannot cut short, then has little left to do.
class DescriptorBuffer : public std::streambuf {
public:
    explicit DescriptorBuffer(int fd) : fd_(fd), buffer_(size_t(1) << 20)
    {
        setp(buffer_.data(), buffer_.data() + buffer_.size());
    }
    int error() const { return error_; }
    // The failed step other than a write ("write-back"), or empty.
    const std::string& failed_step() const { return failed_step_; }
    bool interrupted() const { return interrupted_; }

protected:
    int_type overflow(int_type c) override
    {
        if (!drain()) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return drain() ? 0 : -1; }

private:
    bool drain()
    {
        if (error_ != 0 || interrupted_) return false;
        if (tarvik::utils::is_interrupted()) {
            interrupted_ = true;
            return false;
        }
        const char* at = pbase();
        while (at < pptr()) {
            const ssize_t n = ::write(fd_, at, static_cast<size_t>(pptr() - at));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                error_ = n < 0 ? errno : ENOSPC;  // no progress without an error: nothing more fits
                return false;
            }
            at += n;
            written_ += static_cast<uint64_t>(n);
        }
        setp(buffer_.data(), buffer_.data() + buffer_.size());
        return written_ - handed_ < kWindow || write_back();
    }

    // A write-back error (EIO, a late ENOSPC) is reported once, to whichever
    // of these calls meets it, and then no more: the final fsync would
    // succeed over a damaged file. So any error fails the write, except "not
    // supported here" (a pipe, a file system without the call), where the
    // final sync does all the work and reports any error.
    bool write_back()
    {
        if (!sync_range(handed_, written_ - handed_, SYNC_FILE_RANGE_WRITE)) return false;
        if (handed_ > waited_ &&
            !sync_range(waited_, handed_ - waited_,
                        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER)) {
            return false;
        }
        waited_ = handed_;
        handed_ = written_;
        return true;
    }

    bool sync_range(uint64_t offset, uint64_t count, unsigned int flags)
    {
        int result;
        do {
            result = detail::sync_range(fd_, static_cast<off64_t>(offset), static_cast<off64_t>(count), flags);
        } while (result != 0 && errno == EINTR);
        if (result == 0 || errno == EINVAL || errno == ESPIPE || errno == ENOSYS) return true;
        error_ = errno;
        failed_step_ = "write-back";
        return false;
    }

    static constexpr uint64_t kWindow = uint64_t(64) << 20;

    int fd_;
    std::vector<char> buffer_;
    int error_ = 0;
    std::string failed_step_;
    bool interrupted_ = false;
    uint64_t written_ = 0;  // bytes, from the descriptor's offset at the start
    uint64_t handed_ = 0;   // written back up to here, or under way
    uint64_t waited_ = 0;   // on disk up to here
};

// Closes the descriptor unless close() was called.
struct Descriptor {
    int fd;
    explicit Descriptor(int descriptor) : fd(descriptor) {}
    ~Descriptor()
    {
        if (fd >= 0) ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int close()
    {
        const int result = ::close(fd);
        fd = -1;
        return result;
    }
};

std::runtime_error write_error(const std::string& what, const std::string& path, const std::string& reason)
{
    return std::runtime_error("Cannot write " + what + " file " + path + ": " + reason);
}

std::string step_failed(const std::string& step, int error)
{
    return step + ": " + std::strerror(error);
}

std::string directory_of(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// 0, or the errno of opening or syncing the directory. A file system that
// cannot sync directories (EINVAL) is taken as it is.
int sync_directory(const std::string& dir)
{
    Descriptor handle(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (handle.fd < 0) return errno;
    if (::fsync(handle.fd) != 0 && errno != EINVAL) return errno;
    return 0;
}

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

void write_to_descriptor(int fd, const std::string& path, const std::string& what,
                         const std::function<void(std::ostream&)>& write)
{
    DescriptorBuffer buffer(fd);
    std::ostream out(&buffer);
    write(out);
    out.flush();
    if (buffer.interrupted()) throw tarvik::utils::InterruptError();
    if (buffer.error() != 0) {
        const std::string& step = buffer.failed_step();
        throw write_error(what, path,
                          step.empty() ? std::strerror(buffer.error()) : step_failed(step, buffer.error()));
    }
    if (!out) throw write_error(what, path, "the writer failed");
}

void write_file_atomically(const std::string& path, const std::string& what,
                           const std::function<void(std::ostream&)>& write)
{
    static std::atomic<uint64_t> counter{0};
    TemporaryFile temporary(path + kTemporaryMark + std::to_string(::getpid()) + "." +
                            std::to_string(counter.fetch_add(1)));
    Descriptor file(::open(temporary.path().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (file.fd < 0) {
        throw write_error(what, path, "cannot create " + temporary.path() + ": " + std::strerror(errno));
    }
    write_to_descriptor(file.fd, path, what, write);
    // On disk before the rename: a crash must not leave an empty or partial
    // key under the final name (delayed allocation may also report a full
    // disk only here).
    if (::fsync(file.fd) != 0) throw write_error(what, path, step_failed("fsync", errno));
    if (file.close() != 0) throw write_error(what, path, step_failed("close", errno));
    tarvik::utils::interrupt_point();  // the sync of a large file may take a while
    if (!temporary.rename_to(path)) {
        throw write_error(what, path, step_failed("rename from " + temporary.path(), temporary.rename_error()));
    }
    // The rename itself is durable only once the directory is synced. The
    // key is complete and in place all the same: hours of work are not
    // thrown away because the folder cannot be synced (one the service may
    // enter and write but not read cannot even be opened for it).
    const int error = sync_directory(directory_of(path));
    if (error != 0) {
        TLOG(WARNING) << what << " file " << path << " is written, but the sync of its folder failed ("
                      << step_failed("fsync of directory " + directory_of(path), error)
                      << "): a crash of the machine may still lose it";
    }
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
    const int open_error = errno;
    TVALIDATE(fd >= 0) << "Cannot open proving key file: " << path << " (" << std::strerror(open_error) << ")";
    __gnu_cxx::stdio_filebuf<char> file(fd, std::ios::in | std::ios::binary);  // closes fd
    struct stat st;
    TVALIDATE(::fstat(fd, &st) == 0) << "Cannot open proving key file: " << path;
    TVALIDATE(S_ISREG(st.st_mode)) << "proving key file " << path << " is not a regular file";
    std::istream in(&file);
    KeyT key;
    try {
        libsnark::operator>>(in, key);
    } catch (const tarvik::utils::InterruptError&) {
        throw;
    } catch (const std::runtime_error& e) {
        // The stream reader knows the part, not the file.
        throw std::runtime_error("proving key file " + path + " is damaged: " + e.what());
    }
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
