// Proving-key files: round trips, and damaged files that must be refused.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "curve_fixture.hpp"
#include "random_circuit.hpp"
#include "service/service_test_util.hpp"
#include "snark/keys/key_files.hpp"
#include "snark/keys/write_back.hpp"

namespace engine_test {
namespace {

using ppT = libff::mcl_bn128_pp;
using libsnark::mcl_proving_key;
using libsnark::mcl_proving_key_nozk;

class KeyFiles : public CurveTest {
protected:
    static void SetUpTestSuite()
    {
        CurveTest::SetUpTestSuite();
        libsnark::protoboard<FieldT> pb;
        build_random_circuit(pb, RandomCircuitShape{1, 4, 10, 2, 81});
        full_ = new mcl_proving_key(libsnark::r1cs_gg_ppzksnark_zok_generator<ppT>(pb.get_constraint_system()).pk);
        reduced_ = new mcl_proving_key_nozk(*full_);
        std::stringstream ss;
        ss << *reduced_;
        bytes_ = new std::string(ss.str());
    }
    static void TearDownTestSuite()
    {
        delete full_;
        delete reduced_;
        delete bytes_;
    }

    static void write_bytes(const std::string& path, const std::string& bytes)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }

    static mcl_proving_key* full_;
    static mcl_proving_key_nozk* reduced_;
    static std::string* bytes_;
    TempDir dir_;
};

mcl_proving_key* KeyFiles::full_ = nullptr;
mcl_proving_key_nozk* KeyFiles::reduced_ = nullptr;
std::string* KeyFiles::bytes_ = nullptr;

TEST_F(KeyFiles, ReductionKeepsWhatTheProverReads)
{
    size_t finite = 0;
    for (const auto& p : full_->A_query) {
        finite += p.is_zero() ? 0 : 1;
    }
    EXPECT_EQ(reduced_->A_query.domain_size(), full_->A_query.size());
    EXPECT_EQ(reduced_->A_query.size(), finite);
    EXPECT_LT(finite, full_->A_query.size());  // the circuit leaves some variables out of A
    EXPECT_EQ(reduced_->B_query.indices, full_->B_query.indices);
    EXPECT_EQ(reduced_->B_query.domain_size(), full_->B_query.domain_size());
    EXPECT_EQ(reduced_->H_query, full_->H_query);
    EXPECT_EQ(reduced_->L_query, full_->L_query);
    // Layout: five points, then the A query's domain size.
    EXPECT_EQ(bytes_->substr(677, std::to_string(full_->A_query.size()).size() + 1),
              std::to_string(full_->A_query.size()) + "\n");
}

TEST_F(KeyFiles, RoundTrips)
{
    const std::string path = dir_ / "roundtrip.pk";
    ethsnarks::writeToFile(path, *reduced_);
    ::testing::internal::CaptureStdout();
    const auto back = ethsnarks::loadFromFile<mcl_proving_key_nozk>(path);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Start loading pk\n");
    EXPECT_EQ(back, *reduced_);
    EXPECT_TRUE(back.H_query[0].pt.Z == libff::mcl_bn128_Fq::one());

    const auto again = ethsnarks::load_proving_key(path.c_str());
    EXPECT_EQ(again, *reduced_);

    const std::string full_path = dir_ / "roundtrip_full.pk";
    ethsnarks::writeToFile(full_path, *full_);
    EXPECT_EQ(ethsnarks::loadFromFile<mcl_proving_key>(full_path), *full_);
}

TEST_F(KeyFiles, EmptyBQueryLayout)
{
    mcl_proving_key_nozk key;
    key.B_query.domain_size_ = 7;
    std::stringstream ss;
    ss << key.B_query;
    EXPECT_EQ(ss.str(), "7\n0\n0\n");
}

TEST_F(KeyFiles, MissingFileFailsWithoutPrinting)
{
    ::testing::internal::CaptureStdout();
    EXPECT_THROW(ethsnarks::loadFromFile<mcl_proving_key_nozk>("/nonexistent/dir/key.pk"), std::exception);
    EXPECT_EQ(::testing::internal::GetCapturedStdout().find("Start loading pk"), std::string::npos);
    EXPECT_THROW(ethsnarks::load_proving_key(nullptr), std::logic_error);
}

// A FIFO in place of a key blocks a plain open for ever (and a directory
// gives reads that fail): only regular files are read, and the error names
// the file.
TEST_F(KeyFiles, OnlyRegularFilesAreRead)
{
    const std::string fifo = dir_ / "fifo.pk";
    const std::string directory = dir_ / "directory.pk";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);
    for (const std::string& path : {fifo, directory}) {
        SCOPED_TRACE(path);
        try {
            ethsnarks::loadFromFile<mcl_proving_key_nozk>(path);
            ADD_FAILURE() << "read";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find("proving key file " + path + " is not a regular file"),
                      std::string::npos)
                << e.what();
        }
    }
}

TEST_F(KeyFiles, TruncatedFilesAreRefused)
{
    const std::string path = dir_ / "truncated.pk";
    const size_t size = bytes_->size();
    for (size_t cut : {size_t(0), size_t(50), size_t(97), size_t(677), size_t(679), size / 2, size - 97, size - 1}) {
        write_bytes(path, bytes_->substr(0, cut));
        try {
            ethsnarks::loadFromFile<mcl_proving_key_nozk>(path);
            ADD_FAILURE() << "cut at " << cut << " read";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find("proving key file " + path + " is damaged: "), std::string::npos)
                << "cut at " << cut << ": " << e.what();
        }
    }
    write_bytes(path, *bytes_ + "x");
    EXPECT_THROW(ethsnarks::loadFromFile<mcl_proving_key_nozk>(path), std::exception) << "trailing byte";
}

TEST_F(KeyFiles, DamagedBytesNeverGiveAnotherKey)
{
    const std::string path = dir_ / "damaged.pk";
    std::mt19937_64 rng(7);
    for (int round = 0; round < 60; ++round) {
        std::string damaged = *bytes_;
        const size_t position = rng() % damaged.size();
        damaged[position] = static_cast<char>(damaged[position] ^ (1 + rng() % 255));
        write_bytes(path, damaged);
        try {
            const auto key = ethsnarks::loadFromFile<mcl_proving_key_nozk>(path);
            // Only the byte after a number is not inspected.
            EXPECT_EQ(key, *reduced_) << "byte " << position << " changed the key silently";
        } catch (const std::exception&) {
        }
    }
}

TEST_F(KeyFiles, ImplausibleCountIsRefusedWithoutAllocating)
{
    const std::string path = dir_ / "huge.pk";
    // Five points, then an A query claiming 2^40 indices.
    write_bytes(path, bytes_->substr(0, 677) + "5\n1099511627776\n");
    EXPECT_THROW(ethsnarks::loadFromFile<mcl_proving_key_nozk>(path), std::exception);
}

TEST_F(KeyFiles, WritesLeaveNoPartialFile)
{
    const std::string dir = dir_.path();
    const std::string path = dir + "/block.pk";
    write_bytes(path, "old content");
    ethsnarks::writeToFile(path, *reduced_);
    EXPECT_EQ(ethsnarks::loadFromFile<mcl_proving_key_nozk>(path), *reduced_);
    DIR* handle = ::opendir(dir.c_str());
    ASSERT_NE(handle, nullptr);
    size_t entries = 0;
    while (dirent* entry = ::readdir(handle)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            ++entries;
            EXPECT_EQ(name, "block.pk");
        }
    }
    ::closedir(handle);
    EXPECT_EQ(entries, 1u);
}

using oxel_test::dir_entries;

// Each failing step of a key write names the file and the system's reason,
// and leaves no temporary file behind.
TEST_F(KeyFiles, FailedWritesNameTheFileAndTheReason)
{
    const std::string dir = dir_ / "failing_writes";
    ASSERT_EQ(::mkdir(dir.c_str(), 0777), 0);
    const std::string occupied = dir + "/occupied.pk";  // a directory with an entry: no rename over it
    ASSERT_EQ(::mkdir(occupied.c_str(), 0777), 0);
    write_bytes(occupied + "/entry", "x");
    const struct {
        std::string path;
        std::string start;   // of the error text
        std::string reason;  // at its end
    } cases[] = {
        {dir + "/missing/key.pk", "Cannot write proving key file " + dir + "/missing/key.pk: cannot create ",
         ": No such file or directory"},
        {occupied, "Cannot write proving key file " + occupied + ": rename from " + occupied + ".tmp.",
         ": Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            ethsnarks::writeToFile(c.path, *reduced_);
            ADD_FAILURE() << "written";
        } catch (const std::runtime_error& e) {
            const std::string what = e.what();
            EXPECT_EQ(what.rfind(c.start, 0), 0u) << what;
            ASSERT_GE(what.size(), c.reason.size());
            EXPECT_EQ(what.substr(what.size() - c.reason.size()), c.reason) << what;
        }
    }
    EXPECT_EQ(dir_entries(dir), std::vector<std::string>{"occupied.pk"});
    EXPECT_EQ(dir_entries(occupied), std::vector<std::string>{"entry"});
}

// A folder the writer may enter and write but not read: the key is written
// and renamed into place, then the folder cannot be opened for its sync
// (EACCES). The finished key stays, with a warning. Root opens any folder,
// so the writer runs as nobody in a child process.
TEST_F(KeyFiles, AFolderThatCannotBeSyncedKeepsTheWrittenKey)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0711), 0);  // nobody may pass through
    const std::string dir = dir_ / "unreadable_folder";
    // The death test's child runs these lines again, in the same folder.
    ASSERT_TRUE(::mkdir(dir.c_str(), 0777) == 0 || errno == EEXIST) << std::strerror(errno);
    ASSERT_EQ(::chmod(dir.c_str(), 0333), 0);  // write and enter, no read
    const std::string path = dir + "/k.pk.raw";
    // The writer starts in the test's folder: the folders above it (the
    // temporary directory may be private) need not let nobody pass.
    EXPECT_EXIT(
        {
            if (::chdir(dir_.path().c_str()) != 0) std::exit(3);
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) std::exit(2);
            std::cout.rdbuf(std::cerr.rdbuf());  // the log, for the death test's match
            ethsnarks::writeToFile("unreadable_folder/k.pk.raw", *reduced_);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "proving key file unreadable_folder/k.pk.raw is written, but the sync of its folder failed \\(fsync of "
        "directory unreadable_folder: Permission denied\\): a crash of the machine may still lose it");
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    EXPECT_EQ(dir_entries(dir), std::vector<std::string>{"k.pk.raw"});
    EXPECT_NO_THROW(ethsnarks::loadFromFile<mcl_proving_key_nozk>(path));  // complete (the child's own key)
}

// A disk that runs full under the writer: the key is larger than its buffer,
// so both the writes while writing and the final flush meet the full device.
TEST_F(KeyFiles, WriteToAFullDeviceNamesTheReason)
{
    const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (fd < 0) GTEST_SKIP() << "no /dev/full";
    for (const size_t size : {size_t(10), size_t(3) << 20}) {
        SCOPED_TRACE(size);
        try {
            ethsnarks::write_to_descriptor(fd, "/keys/k.pk.raw", "proving key",
                                           [&](std::ostream& out) { out << std::string(size, 'k'); });
            ADD_FAILURE() << "written";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot write proving key file /keys/k.pk.raw: No space left on device");
        }
    }
    ::close(fd);
}

// Stands in for the write-back call while it lives: the call numbered
// fail_at (from 1) fails with the errno given; the others do nothing.
class FailingWriteBack {
public:
    FailingWriteBack(int fail_at, int error)
    {
        fail_at_ = fail_at;
        error_ = error;
        calls_.clear();
        ethsnarks::detail::sync_range = &call;
    }
    ~FailingWriteBack() { ethsnarks::detail::sync_range = &::sync_file_range; }
    FailingWriteBack(const FailingWriteBack&) = delete;
    FailingWriteBack& operator=(const FailingWriteBack&) = delete;

    struct Call {
        off64_t offset, count;
        unsigned int flags;
    };
    static const std::vector<Call>& calls() { return calls_; }

private:
    static int call(int, off64_t offset, off64_t count, unsigned int flags)
    {
        calls_.push_back({offset, count, flags});
        if (static_cast<int>(calls_.size()) != fail_at_) return 0;
        errno = error_;
        return -1;
    }
    static inline int fail_at_ = 0;
    static inline int error_ = 0;
    static inline std::vector<Call> calls_;
};

// A disk that reports a write-back error of an earlier window (a failing
// disk, a thin volume or NFS out of room) reports it once, to the call that
// hands a window to the disk or waits for it; the final fsync then succeeds.
// Such an error fails the write, and neither the key nor its temporary is
// left. A file that cannot take these calls ("not supported here") is
// written as before. 130 MiB: the calls are the hand-over of the first
// 64 MiB window, then that of the second one and the wait for the first.
TEST(KeyFileWriteBack, AnErrorOfAnyWindowFailsTheWrite)
{
    constexpr off64_t kWindow = off64_t(64) << 20;
    constexpr unsigned kWait = SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
    const std::string chunk(size_t(1) << 20, 'k');
    constexpr size_t kChunks = 130;
    const struct {
        int fail_at;
        int error;
        std::string reason;  // at the end of the error text; empty: written
    } cases[] = {
        {2, EIO, "Input/output error"},      // the second window's hand-over
        {3, ENOSPC, "No space left on device"},  // the wait for the first
        {1, EINVAL, ""},
        {2, ESPIPE, ""},
        {3, ENOSYS, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.fail_at) + " " + std::strerror(c.error));
        const TempDir dir;
        const std::string path = dir / "k.pk.raw";
        FailingWriteBack disk(c.fail_at, c.error);
        size_t chunks_written = 0;
        try {
            ethsnarks::write_file_atomically(path, "proving key", [&](std::ostream& out) {
                for (size_t i = 0; i < kChunks && out; ++i, ++chunks_written) out.write(chunk.data(), chunk.size());
            });
            EXPECT_TRUE(c.reason.empty()) << "written";
        } catch (const std::runtime_error& e) {
            const std::string what = e.what();
            EXPECT_FALSE(c.reason.empty()) << what;
            EXPECT_EQ(what.rfind("Cannot write proving key file " + path + ": ", 0), 0u) << what;
            ASSERT_GE(what.size(), c.reason.size());
            EXPECT_EQ(what.substr(what.size() - c.reason.size()), c.reason) << what;
        }
        if (c.reason.empty()) {
            EXPECT_EQ(dir_entries(dir.path()), std::vector<std::string>{"k.pk.raw"});
            struct stat st;
            ASSERT_EQ(::stat(path.c_str(), &st), 0);
            EXPECT_EQ(static_cast<size_t>(st.st_size), kChunks * chunk.size());
            ASSERT_EQ(disk.calls().size(), 3u);
            EXPECT_EQ(disk.calls()[1].offset, kWindow);
            EXPECT_EQ(disk.calls()[2].flags, kWait);
            EXPECT_EQ(disk.calls()[2].offset, 0);
            EXPECT_EQ(disk.calls()[2].count, kWindow);
        } else {
            EXPECT_EQ(dir_entries(dir.path()), std::vector<std::string>{});
            EXPECT_EQ(disk.calls().size(), static_cast<size_t>(c.fail_at));  // nothing more after the error
            EXPECT_LT(chunks_written, kChunks);
        }
    }
}

TEST(TemporaryKeyFiles, AFailedWriteLeavesNoTemporaryFile)
{
    const TempDir folder;
    const std::string dir = folder.path();
    EXPECT_THROW(ethsnarks::write_file_atomically(dir + "/k.pk.raw", "proving key",
                                                  [](std::ostream& out) {
                                                      out << "partial";
                                                      throw std::runtime_error("interrupt");
                                                  }),
                 std::runtime_error);
    EXPECT_EQ(dir_entries(dir), std::vector<std::string>{});
}

// The process ends (orderly) while another thread still writes a key.
TEST(TemporaryKeyFilesDeathTest, ProcessEndDuringAWriteLeavesNoTemporaryFile)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const TempDir folder;
    const std::string dir = folder.path();
    EXPECT_EXIT(
        {
            std::atomic<bool> started{false};
            std::thread([&] {
                ethsnarks::write_file_atomically(dir + "/k.pk.raw", "proving key", [&](std::ostream& out) {
                    out << "partial" << std::flush;
                    started = true;
                    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
                });
            }).detach();
            while (!started) std::this_thread::yield();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(dir_entries(dir), std::vector<std::string>{});
}

TEST(TemporaryKeyFiles, LeftoversOfEndedWritersAreSwept)
{
    const TempDir folder;
    const std::string dir = folder.path();
    const pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    const std::string dead = std::to_string(ended);
    const std::string alive = std::to_string(::getppid());
    const std::string self = std::to_string(::getpid());
    const struct {
        std::string name;
        bool removed;
    } cases[] = {
        {"block_key_1_mcl_bn128.pk.raw.tmp." + dead + ".0", true},
        {"block_key_1_mcl_bn128.vk.json.tmp." + dead + ".17", true},
        {"block_key_2_mcl_bn128.pk.raw.tmp." + self + ".3", true},  // an earlier process with our pid
        {"block_key_3_mcl_bn128.pk.raw.tmp." + alive + ".0", false},  // its writer still runs
        {"block_key_1_mcl_bn128.pk.raw", false},
        {"notes.tmp.txt", false},
        {"x.tmp." + dead + ".1a", false},
        {".tmp." + dead + ".0", false},
    };
    for (const auto& c : cases) std::ofstream(dir + "/" + c.name) << "x";
    ::mkdir((dir + "/sub.tmp." + dead + ".0").c_str(), 0777);  // not a regular file

    size_t expected = 0;
    std::vector<std::string> kept = {"sub.tmp." + dead + ".0"};
    for (const auto& c : cases) {
        if (c.removed) {
            ++expected;
        } else {
            kept.push_back(c.name);
        }
    }
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(ethsnarks::remove_stale_temporaries(dir), expected);
    EXPECT_EQ(dir_entries(dir), kept);
    EXPECT_EQ(ethsnarks::remove_stale_temporaries(dir + "/missing"), 0u);
}

}  // namespace
}  // namespace engine_test
