#include "snark/prover/load_json.hpp"

#include <fstream>

#include "lib_utils/tarvik/utils/logging.hpp"

namespace oxel {
namespace utils {

nlohmann::json loadJSON(const std::string& path)
{
    std::ifstream file(path);
    if (!file.is_open()) {
        TLOG(ERROR) << "Cannot open json file: " << path;
        return nlohmann::json();
    }
    nlohmann::json json;
    file >> json;
    return json;
}

}  // namespace utils
}  // namespace oxel
