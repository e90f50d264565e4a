// A block witness read from outside: the prover keeps what its readers read
// and nothing else, and a text holds at most a bounded number of values.
#include <malloc.h>

#include <cstdio>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "circuit/circuits/witness_model.hpp"
#include "failing_allocations.hpp"
#include "circuit/plain/block_generator.hpp"
#include "lib_utils/tarvik/utils/json_parse.hpp"
#include "lib_utils/tarvik/utils/out_of_memory.hpp"
#include "prover/block_json.hpp"
#include "prover/block_precheck.hpp"
#include "prover/prover.hpp"

namespace {

using nlohmann::json;
using oxel::parse_block_json;
using oxel::plain::BlockGenerator;
using oxel::plain::TxKind;

size_t values_of(const json& value) {
  size_t count = 1;
  if (value.is_structured()) {
    for (const auto& child : value) count += values_of(child);
  }
  return count;
}

// The block with a member no reader reads added to every object in it.
json padded(json value, const json& padding) {
  if (value.is_object()) {
    for (auto& member : value) member = padded(member, padding);
    value["zz_not_read"] = padding;
  } else if (value.is_array()) {
    for (auto& element : value) element = padded(element, padding);
  }
  return value;
}

std::vector<json> generated_blocks() {
  BlockGenerator generator(31, 12);
  std::vector<json> blocks;
  blocks.push_back(generator.generate(oxel::plain::allTxKinds()).witness);
  blocks.push_back(generator.generate({TxKind::Noop}).witness);
  blocks.push_back(generator.generate(generator.randomKinds(5)).witness);
  return blocks;
}

// A block with members no reader reads, in every object, of every kind of
// value, reads as the plain block: the same document, which the plain check
// (every reader of the witness) takes.
TEST(BlockJson, PaddedBlocksReadAsThePlainBlock) {
  const json padding = json::parse(R"([1,-2,3.5,"text",true,null,{"tx_witness":[{"tx":{}}]},[[]],{}])");
  for (const json& block : generated_blocks()) {
    const size_t slots = block.at("tx_witness").size();
    SCOPED_TRACE(slots);
    EXPECT_EQ(*parse_block_json(block.dump()), block);
    const tarvik::utils::JsonDocument read = parse_block_json(padded(block, padding).dump());
    EXPECT_EQ(*read, block);
    EXPECT_EQ(oxel::block_precheck_refusal(*read, slots), "");
  }
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// (The sanitizers' allocators report no heap use.)
size_t heap_in_use() { return mallinfo2().uordblks; }

// What is passed over is never built: a block padded with a member of close
// to the bound's values holds no more memory once parsed than the plain one.
TEST(BlockJson, PaddingCostsNoMemory) {
  const json block = BlockGenerator(5, 4).generate({TxKind::Transfer}).witness;
  json with_padding = block;
  // {"a":{}} is two values; "zz" one.
  const size_t members = (oxel::max_block_values() - values_of(block) - 1) / 2;
  with_padding["zz"] = std::vector<json>(members, json{{"a", json::object()}});
  ASSERT_LE(values_of(with_padding), oxel::max_block_values());
  const std::string plain_text = block.dump(), padded_text = with_padding.dump();

  size_t before = heap_in_use();
  const tarvik::utils::JsonDocument plain = parse_block_json(plain_text);
  const size_t plain_cost = heap_in_use() - before;
  before = heap_in_use();
  const tarvik::utils::JsonDocument read = parse_block_json(padded_text);
  const size_t padded_cost = heap_in_use() - before;
  EXPECT_EQ(*read, block);
  EXPECT_LT(padded_cost, plain_cost + (size_t(64) << 10)) << plain_cost;
}
#endif

// The bound: four times the values of a block of the largest size, each slot
// of the longest kind. The largest real block is read; a text of exactly the
// bound's values is read; one value more is refused, naming the bound.
TEST(BlockJson, ValuesAreBoundedByTheLargestBlock) {
  const size_t bound = oxel::max_block_values();
  EXPECT_EQ(bound, 4 * oxel::blockValues(oxel::kMaxBlockSize));
  BlockGenerator generator(7);
  const json largest = generator.generate(std::vector<TxKind>(oxel::kMaxBlockSize, TxKind::Transfer)).witness;
  EXPECT_LE(values_of(largest), oxel::blockValues(oxel::kMaxBlockSize));
  EXPECT_GT(values_of(largest), oxel::blockValues(oxel::kMaxBlockSize) * 9 / 10);
  EXPECT_EQ(*parse_block_json(largest.dump()), largest);

  json filled = largest;
  filled["zz"] = json::array();
  const size_t missing = bound - values_of(filled);
  filled["zz"] = std::vector<int>(missing, 0);
  ASSERT_EQ(values_of(filled), bound);
  EXPECT_EQ(*parse_block_json(filled.dump()), largest);
  filled["zz"].push_back(0);
  try {
    parse_block_json(filled.dump());
    ADD_FAILURE() << "accepted";
  } catch (const tarvik::utils::JsonTooLarge& e) {
    EXPECT_EQ(std::string(e.what()), "a block witness holds more than " + std::to_string(bound) + " JSON values");
  }
}

// A block that cannot be read for want of memory is answered with the
// reason, not a bare "std::bad_alloc".
TEST(BlockJson, NoMemoryToReadABlockNamesTheWork) {
  BlockGenerator generator(5);
  const std::string text = generator.generate({TxKind::Transfer}).witness.dump();
  parse_block_json(text);  // what is set up once (the shape, the bound) is there
  char what[256] = "not thrown";
  bool named = false;
  {
    oxel_test::AllocationsFailUntilScopeEnds disarm;
    oxel_test::fail_allocations_on_this_thread();
    try {
      parse_block_json(text);
    } catch (const tarvik::utils::OutOfMemory& e) {
      named = true;
      std::snprintf(what, sizeof(what), "%s", e.what());
    } catch (const std::exception& e) {
      std::snprintf(what, sizeof(what), "%s", e.what());
    }
  }
  EXPECT_TRUE(named) << what;
  EXPECT_STREQ(what, "out of memory while reading a block witness");
}

}  // namespace
