#include "snark/keys/key_files.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>

#include "lib_utils/tarvik/utils/logging.hpp"

namespace ethsnarks {

bool write_file_atomically(const std::string& path, const std::string& what,
                           const std::function<void(std::ostream&)>& write)
{
    static std::atomic<uint64_t> counter{0};
    const std::string temporary =
        path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1));
    bool written = false;
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (out.is_open()) {
            write(out);
            out.flush();
            written = static_cast<bool>(out);
            out.close();
            written = written && !out.fail();
        }
    }
    if (written && std::rename(temporary.c_str(), path.c_str()) == 0) {
        return true;
    }
    std::remove(temporary.c_str());
    TLOG(ERROR) << "Cannot write " << what << " file: " << path;
    return false;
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
    std::ifstream in(path, std::ios::binary);
    TVALIDATE(in.is_open()) << "Cannot open proving key file: " << path;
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
