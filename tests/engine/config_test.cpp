// Prover settings, their JSON reader and the CPU range cutter.

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "common/temp_dir.hpp"
#include "lib_utils/tarvik/utils/json_parse.hpp"
#include "snark/prover/config.hpp"
#include "snark/prover/cpu_ranges.hpp"

namespace engine_test {
namespace {

using libsnark::cpu_range;
using libsnark::get_cpu_ranges;

// Pieces are contiguous and cover begin..end, with sizes differing by at most one and larger
// pieces first: 10 elements in 4 pieces gives 3, 3, 2, 2. A count above the element count is cut
// to one element per piece, and an empty or reversed range gives no pieces.
TEST(CpuRanges, CutsContiguousPiecesLongestFirst)
{
    struct Case {
        uint32_t begin, end, count;
        std::vector<cpu_range> expected;
    };
    const std::vector<Case> cases = {
        {0, 10, 4, {{0, 3}, {3, 6}, {6, 8}, {8, 10}}},
        {5, 7, 8, {{5, 6}, {6, 7}}},
        {3, 3, 4, {}},
        {7, 3, 4, {}},
        {0, 9, 1, {{0, 9}}},
        {1, 8, 7, {{1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(get_cpu_ranges(c.begin, c.end, c.count), c.expected) << c.begin << ".." << c.end << "/" << c.count;
    }
    // Count 0 means one piece per OpenMP thread, never more than elements.
    EXPECT_FALSE(get_cpu_ranges(0, 1000).empty());
    // A single element gives a single piece whatever the thread count.
    EXPECT_EQ(get_cpu_ranges(0, 1).size(), 1u);
}

TEST(Config, Defaults)
{
    const libsnark::Config config;
    EXPECT_FALSE(config.smt);
    EXPECT_EQ(config.fft, "recursive");
    EXPECT_TRUE(config.radixes.empty());
    EXPECT_TRUE(config.swapAB);
    EXPECT_EQ(config.multi_exp_c, 0u);
    EXPECT_EQ(config.prefetch_stride, 128u);
    EXPECT_EQ(config.multi_exp_look_ahead, 1u);
    EXPECT_EQ(config.task_index, 0);
    EXPECT_GE(config.num_threads, 1u);
}

TEST(Config, NonObjectsChangeNothing)
{
    // Each text is valid JSON but not an object; the reader leaves every field as it was.
    for (const char* text : {"[1, 2]", "7", "null", "\"fft\""}) {
        libsnark::Config config;
        libsnark::from_json(nlohmann::json::parse(text), config);
        EXPECT_EQ(config.fft, "recursive") << text;
        EXPECT_EQ(config.multi_exp_c, 0u) << text;
    }
}

TEST(Config, TypedConversions)
{
    libsnark::Config config;
    libsnark::from_json(nlohmann::json::parse(R"({"multi_exp_c": 12.9})"), config);
    // A fractional number is truncated, 12.9 to 12.
    EXPECT_EQ(config.multi_exp_c, 12u);
    libsnark::from_json(nlohmann::json::parse(R"({"multi_exp_c": true})"), config);
    EXPECT_EQ(config.multi_exp_c, 1u);
    libsnark::from_json(nlohmann::json::parse(R"({"multi_exp_c": -1})"), config);
    // -1 wraps to the largest 32-bit unsigned value, 2^32 - 1.
    EXPECT_EQ(config.multi_exp_c, 4294967295u);

    config.radixes = {4};
    // The radix list is replaced rather than appended to, and unknown keys are ignored.
    libsnark::from_json(nlohmann::json::parse(R"({"radixes": [2, 4], "unknown": 1, "fft": "basic_radix2"})"), config);
    EXPECT_EQ(config.radixes, (std::vector<uint32_t>{2, 4}));
    EXPECT_EQ(config.fft, "basic_radix2");

    libsnark::Config strict;
    // A boolean field given a number throws, and smt keeps its default.
    EXPECT_THROW(libsnark::from_json(nlohmann::json::parse(R"({"smt": 1})"), strict), nlohmann::json::type_error);
    EXPECT_FALSE(strict.smt);

    libsnark::Config partial;
    try {
        libsnark::from_json(nlohmann::json::parse(R"({"num_threads": 3, "fft": 5})"), partial);
        ADD_FAILURE() << "a number was accepted as fft";
    } catch (const nlohmann::json::type_error& e) {
        EXPECT_NE(std::string(e.what()).find("type must be string, but is number"), std::string::npos);
    }
    // Fields assigned before the failing one keep their new values and nothing is rolled back:
    // num_threads is 3 while fft stays at its default.
    EXPECT_EQ(partial.num_threads, 3u);
    EXPECT_EQ(partial.fft, "recursive");
}

TEST(Config, LoadConfigFile)
{
    // A file that cannot be opened yields the defaults rather than an error.
    const libsnark::Config missing = oxel::loadConfig("/nonexistent/dir/config.json");
    EXPECT_EQ(missing.fft, "recursive");
    EXPECT_EQ(missing.prefetch_stride, 128u);

    const oxel_test::TempDir dir;
    const std::string path = dir / "config.json";
    {
        std::ofstream out(path);
        // Only the first JSON value in the file is read; the text after it is ignored.
        out << R"({"smt": true, "multi_exp_c": 12} trailing text is not read)";
    }
    const libsnark::Config loaded = oxel::loadConfig(path);
    EXPECT_TRUE(loaded.smt);
    EXPECT_EQ(loaded.multi_exp_c, 12u);

    {
        std::ofstream out(path, std::ios::trunc);
    }
    // An empty file is a parse error, unlike a missing one.
    EXPECT_THROW(oxel::loadConfig(path), nlohmann::json::parse_error);

    {
        std::ofstream out(path, std::ios::trunc);
        out << "{\"radixes\": " << std::string(1000, '[') << std::string(1000, ']') << "}";
    }
    // 1000 nested arrays exceed the reader's depth limit, which throws its own JsonTooDeep rather
    // than a json error.
    EXPECT_THROW(oxel::loadConfig(path), tarvik::utils::JsonTooDeep);
    std::remove(path.c_str());
}

}  // namespace
}  // namespace engine_test
