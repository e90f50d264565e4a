// Trees freed without allocating: a parse that runs out of memory part-way,
// and a large document that dies once memory is gone, end in order instead
// of ending the process from a destructor.
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "common/address_space.hpp"
#include "lib_utils/tarvik/utils/json_document.hpp"
#include "lib_utils/tarvik/utils/json_parse.hpp"

namespace {

using nlohmann::json;
using tarvik::utils::JsonDocument;

TEST(JsonDocument, ReleaseLeavesEmptyContainersAndCopiesAreWhole) {
  const json original = json::parse(R"({"a":[1,{"b":[[],{}]},"s"],"c":{"d":null}})");
  JsonDocument doc(original);
  JsonDocument copy(doc);
  EXPECT_EQ(*copy, original);
  JsonDocument assigned;
  assigned = copy;
  EXPECT_EQ(*assigned, original);
  json value = original;
  tarvik::utils::release_json(value);
  EXPECT_EQ(value, json::object());
  json scalar = "text";
  tarvik::utils::release_json(scalar);
  EXPECT_EQ(scalar, "text");
  JsonDocument moved(std::move(doc));
  EXPECT_EQ(*moved, original);
  moved = std::move(assigned);
  EXPECT_EQ(*moved, original);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// (The sanitizers reserve far more address space than any limit here.)

// {"k0":{},"k1":{},...}: each member a few small allocations once parsed.
std::string many_members(size_t count) {
  std::string text = "{";
  for (size_t i = 0; i < count; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":{}";
  return text + "}";
}

// Takes every block of `bytes` that can still be had, for good: the heap may
// hold free room that earlier work in the process left, beyond any limit on
// new mappings. From then on no allocation of that size succeeds.
void exhaust_memory(size_t bytes) {
  void* last = nullptr;
  while (void* block = ::operator new(bytes, std::nothrow)) {
    *static_cast<void**>(block) = last;  // chained, so that they stay reachable
    last = block;
  }
}

// The JSON library frees a tree by first moving its members onto a heap
// stack: once memory is gone, that would throw from a destructor while the
// parse's own bad_alloc unwinds, and the process would abort.
TEST(JsonDocumentDeathTest, AParseThatRunsOutOfMemoryFailsInOrder) {
  const std::string text = many_members(1000000);  // about 100 MB once parsed
  EXPECT_EXIT(
      {
        limit_address_space(size_t(32) << 20);
        try {
          const json value = tarvik::utils::parse_json(text);
          std::_Exit(2);  // parsed whole: the limit did not bite
        } catch (const std::bad_alloc&) {
          std::_Exit(0);
        }
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(JsonDocumentDeathTest, ALargeDocumentDiesWithoutMemory) {
  const std::string text = many_members(300000);
  EXPECT_EXIT(
      {
        auto doc = std::make_unique<JsonDocument>(tarvik::utils::parse_json(text));
        limit_address_space(0);
        exhaust_memory(size_t(1) << 20);
        // Nothing left to map, and no MiB free: the library's own teardown
        // would need 300000 slots for the members at once (4.8 MB).
        try {
          void* held = ::operator new(size_t(1) << 20);
          ::operator delete(held);
          std::_Exit(2);
        } catch (const std::bad_alloc&) {
        }
        doc.reset();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
