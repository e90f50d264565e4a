// The Groth16 backend on a tiny circuit (y * y = x with x public): keys
// generated, written and read back, proofs made and verified; a block prover
// over a damaged proving key hands out no proof.
#include <sys/stat.h>

#include <functional>

#include <gtest/gtest.h>

#include "lib_utils/tarvik/utils/json_parse.hpp"
#include "libsnark/gadgetlib1/pb_variable.hpp"
#include "prover/groth16_backend.hpp"
#include "prover/prover.hpp"
#include "service_test_util.hpp"
#include "small_file_system.hpp"
#include "snark/curve/mcl_bn128_pp.hpp"
#include "snark/keys/key_files.hpp"

namespace {

using namespace oxel_test;
using FieldT = ethsnarks::FieldT;

// Public x, private y with y * y = x; the public data is the byte of "data".
// A block size above 1 adds as many unused private variables less one.
class SquareCircuit : public oxel::BoardCircuit {
 public:
  SquareCircuit(libsnark::protoboard<FieldT>& pb, uint32_t block_size) : pb_(pb) {
    x_.allocate(pb, "x");
    y_.allocate(pb, "y");
    for (int i = 0; i < 8; ++i) {
      libsnark::pb_variable<FieldT> bit;
      bit.allocate(pb, "bit");
      bits_.push_back(bit);
    }
    for (uint32_t i = 1; i < block_size; ++i) libsnark::pb_variable<FieldT>().allocate(pb, "unused");
    pb.set_input_sizes(1);
    pb.add_r1cs_constraint(libsnark::r1cs_constraint<FieldT>(y_, y_, x_));
  }

  bool generate_witness(const nlohmann::json& block) override {
    if (!block.contains("y")) return false;
    const unsigned long y = block["y"];
    pb_.val(y_) = FieldT(y);
    pb_.val(x_) = FieldT(block.value("x", y * y));
    const unsigned data = block.value("data", 0u);
    for (int i = 0; i < 8; ++i) pb_.val(bits_[i]) = FieldT((data >> (7 - i)) & 1u);
    return true;
  }

  std::vector<bool> public_data_bits() const override {
    std::vector<bool> values;
    for (const auto& bit : bits_) values.push_back(!pb_.val(bit).is_zero());
    return values;
  }

 private:
  libsnark::protoboard<FieldT>& pb_;
  libsnark::pb_variable<FieldT> x_;
  libsnark::pb_variable<FieldT> y_;
  std::vector<libsnark::pb_variable<FieldT>> bits_;
};

std::unique_ptr<oxel::ProvingBackend> square_backend() {
  auto backend = oxel::make_groth16_backend(
      [](libsnark::protoboard<FieldT>& pb, uint32_t size) { return std::make_unique<SquareCircuit>(pb, size); });
  backend->init_public_params();
  return backend;
}

// The square circuit's key pair, generated into a temporary folder.
struct SquareKeys {
  std::unique_ptr<oxel::ProvingBackend> backend = square_backend();
  TempDir dir;
  const std::string pk = dir / "square.pk.raw";
  const std::string vk = dir / "square.vk.json";
  std::unique_ptr<oxel::BlockEngine> engine = backend->new_engine();

  SquareKeys() {
    auto circuit = engine->new_circuit(1);
    engine->generate_keypair(*circuit, pk, vk);
  }
};

TEST(Groth16Backend, KeysProofsAndVerification) {
  SquareKeys keys;
  auto& [backend, dir, pk, vk, engine] = keys;
  ASSERT_TRUE(exists(pk));
  ASSERT_TRUE(exists(vk));
  // A fresh engine reads the written keys.
  auto reader = backend->new_engine();
  auto prover = reader->new_circuit(1);
  reader->load_proving_key(pk);
  reader->load_verification_key(vk);

  prover->reset_assignment();
  ASSERT_TRUE(prover->generate_witness({{"y", 7}, {"data", 0xa5}}));
  ASSERT_TRUE(prover->is_satisfied());
  EXPECT_EQ(prover->public_data_hex(), "a5");
  const std::string proof = prover->prove(0);
  EXPECT_TRUE(reader->verify(proof));
  EXPECT_TRUE(engine->verify(proof));

  nlohmann::json altered = nlohmann::json::parse(proof);
  altered["input"][0] = "0x32";
  EXPECT_FALSE(reader->verify(altered.dump()));
  EXPECT_ANY_THROW(reader->verify("{\"A\": 1}"));
  const std::string deep = std::string(1000, '[') + std::string(1000, ']');
  EXPECT_THROW(reader->verify(deep), tarvik::utils::JsonTooDeep);
  write_file(dir / "deep.vk.json", deep);
  try {
    reader->load_verification_key(dir / "deep.vk.json");
    ADD_FAILURE() << "deep verification key read";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "verification key file " + (dir / "deep.vk.json") + " is not valid JSON: " +
                                         tarvik::utils::JsonTooDeep(tarvik::utils::kMaxJsonDepth).what());
  }

  // The same prover serves the next task after a reset.
  prover->reset_assignment();
  ASSERT_TRUE(prover->generate_witness({{"y", 7}, {"x", 50}}));
  EXPECT_FALSE(prover->is_satisfied());
  prover->reset_assignment();
  ASSERT_TRUE(prover->generate_witness({{"y", 3}}));
  EXPECT_TRUE(prover->is_satisfied());
  EXPECT_TRUE(reader->verify(prover->prove(1)));
}

TEST(Groth16Backend, UnreadableKeyFilesAreErrors) {
  auto backend = square_backend();
  TempDir dir;
  auto engine = backend->new_engine();
  EXPECT_ANY_THROW(engine->load_proving_key(dir / "missing.pk.raw"));
  LogCapture log;
  EXPECT_ANY_THROW(engine->load_verification_key(dir / "missing.vk.json"));
  EXPECT_TRUE(log.has("Cannot open json file: " + (dir / "missing.vk.json")));
  write_file(dir / "bad.pk.raw", "garbage");
  EXPECT_ANY_THROW(engine->load_proving_key(dir / "bad.pk.raw"));
  write_file(dir / "bad.vk.json", "{\"alpha\": 1}");
  EXPECT_ANY_THROW(engine->load_verification_key(dir / "bad.vk.json"));
}

// Key files are read only when they are regular files: a FIFO in their
// place would block the open for ever.
TEST(Groth16Backend, KeyFilesMustBeRegularFiles) {
  auto backend = square_backend();
  TempDir dir;
  auto engine = backend->new_engine();
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir((dir / "directory").c_str(), 0700), 0);
  for (const char* name : {"fifo", "directory"}) {
    const std::string path = dir / name;
    SCOPED_TRACE(path);
    const struct {
      std::string kind;
      std::function<void()> load;
    } loads[] = {
        {"proving", [&] { engine->load_proving_key(path); }},
        {"verification", [&] { engine->load_verification_key(path); }},
    };
    for (const auto& load : loads) {
      try {
        load.load();
        ADD_FAILURE() << load.kind << " key read";
      } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find(load.kind + " key file " + path + " is not a regular file"),
                  std::string::npos)
            << e.what();
      }
    }
  }
}

// A damaged verification key is named as such when it is read, not later as
// a proving key whose proofs do not verify.
TEST(Groth16Backend, DamagedVerificationKeyIsNamedWhenRead) {
  SquareKeys keys;
  auto& [backend, dir, pk, vk, engine] = keys;

  nlohmann::json damaged = nlohmann::json::parse(read_file(vk));
  std::string coordinate = damaged["gamma"][0][1].get<std::string>();
  coordinate.back() = coordinate.back() == '1' ? '2' : '1';
  damaged["gamma"][0][1] = coordinate;
  const std::string damaged_vk = dir / "damaged.vk.json";
  write_file(damaged_vk, damaged.dump());

  auto reader = backend->new_engine();
  try {
    reader->load_verification_key(damaged_vk);
    ADD_FAILURE() << "damaged verification key read";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "verification key file " + damaged_vk +
                                         " is damaged: gamma_g2 is not a point of the curve subgroup");
  }
  EXPECT_NO_THROW(reader->load_verification_key(vk));
}

// The error of loading both keys, the verification key first or last;
// empty when they load.
std::string load_error(oxel::BlockEngine& engine, const std::string& pk, const std::string& vk, bool vk_first) {
  try {
    if (vk_first) engine.load_verification_key(vk);
    engine.load_proving_key(pk);
    if (!vk_first) engine.load_verification_key(vk);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// A verification key of another key pair is named as such when the pair is
// loaded, in either order, not later as a damaged proving key; the keys of
// one pair still load together after it.
TEST(Groth16Backend, VerificationKeyOfAnotherPairIsNamedWhenLoaded) {
  SquareKeys one;
  SquareKeys other;
  for (bool vk_first : {false, true}) {
    SCOPED_TRACE(vk_first ? "verification key first" : "proving key first");
    auto engine = one.backend->new_engine();
    EXPECT_EQ(load_error(*engine, one.pk, other.vk, vk_first),
              "verification key file " + other.vk + " does not match the proving key file " + one.pk);
    EXPECT_NO_THROW(engine->load_verification_key(one.vk));
  }
}

// A key pair of another block size renamed into place is named with both
// files and both sizes when it is loaded, in either order, not later by the
// prover as a key that does not fit.
TEST(Groth16Backend, KeyPairOfAnotherSizeIsNamedWhenLoaded) {
  SquareKeys one;  // block size 1: y and 8 bits private
  for (bool vk_first : {false, true}) {
    SCOPED_TRACE(vk_first ? "verification key first" : "proving key first");
    auto engine = one.backend->new_engine();
    auto circuit = engine->new_circuit(3);
    EXPECT_EQ(load_error(*engine, one.pk, one.vk, vk_first),
              "proving key file " + one.pk + " and verification key file " + one.vk +
                  " do not fit the circuit of block size 3: they are of a circuit of 9 private variables, this "
                  "one has 11");
  }
  // The pair of the size loads.
  auto engine = one.backend->new_engine();
  auto circuit = engine->new_circuit(1);
  EXPECT_EQ(load_error(*engine, one.pk, one.vk, false), "");
}

// A verification key the JSON reader refuses is named, not only the parser's
// text: alone, that text reads as a fault of the block being proved.
TEST(Groth16Backend, UnparseableVerificationKeyIsNamed) {
  SquareKeys keys;
  auto& [backend, dir, pk, vk, engine] = keys;
  const std::string intact = read_file(vk);
  ASSERT_GT(intact.size(), 600u);
  ASSERT_EQ(intact.compare(0, 2, "{\n"), 0);
  std::string not_utf8 = intact;
  not_utf8[intact.find("0x") + 2] = '\xff';
  const struct {
    std::string name;
    std::string text;
    std::string reason;  // part of the parser's text
  } cases[] = {
      {"cut at 600 bytes", intact.substr(0, 600), "[json.exception.parse_error."},
      {"a key given twice", "{\"alpha\": 1," + intact.substr(1), "duplicate key 'alpha' at the top level"},
      {"a byte that is no UTF-8", not_utf8, "ill-formed UTF-8 byte"},
  };
  auto reader = backend->new_engine();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / "unparseable.vk.json";
    write_file(path, c.text);
    try {
      reader->load_verification_key(path);
      ADD_FAILURE() << "read";
    } catch (const std::exception& e) {
      const std::string what = e.what();
      EXPECT_EQ(what.rfind("verification key file " + path + " is not valid JSON: ", 0), 0u) << what;
      EXPECT_NE(what.find(c.reason), std::string::npos) << what;
    }
  }
}

// Key files written into a file system that runs full: the error names the
// file and the system's reason, and no file of the pair (nor a temporary) is
// left, whichever of the two files found no room. The square circuit's files
// take one 4 KiB page each on a tmpfs.
TEST(Groth16Backend, FullDiskLeavesNoFileOfThePair) {
  SquareKeys sizes;
  ASSERT_LT(read_file(sizes.pk).size(), 4096u);
  constexpr size_t kPage = 4096;
  const struct {
    std::string name;
    size_t free_pages;
    std::string failing;  // "proving" or "verification"
  } cases[] = {
      {"no room at all", 0, "proving"},
      {"room for the proving key only", 1, "verification"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SmallFileSystem disk("16k");
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    write_file(disk / "filler", std::string((4 - c.free_pages) * kPage, 'x'));
    ASSERT_EQ(read_file(disk / "filler").size(), (4 - c.free_pages) * kPage);
    const std::string pk = disk / "square.pk.raw";
    const std::string vk = disk / "square.vk.json";
    const std::string failing = c.failing == "proving" ? pk : vk;
    auto engine = sizes.backend->new_engine();
    auto circuit = engine->new_circuit(1);
    try {
      engine->generate_keypair(*circuit, pk, vk);
      ADD_FAILURE() << "written";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()),
                "Cannot write " + c.failing + " key file " + failing + ": No space left on device");
    }
    EXPECT_EQ(dir_entries(disk.path()), std::vector<std::string>{"filler"});
  }
}

// Byte offsets of parts of a proving-key file (five points of 677 bytes,
// then the A query's domain size, index count and indices, ...).
size_t last_a_index_offset(const libsnark::mcl_proving_key_nozk& key) {
  size_t at = 677;
  at += std::to_string(key.A_query.domain_size_).size() + 1;
  at += std::to_string(key.A_query.indices.size()).size() + 1;
  for (size_t i = 0; i + 1 < key.A_query.indices.size(); ++i) {
    at += std::to_string(key.A_query.indices[i]).size() + 1;
  }
  return at;
}

// The key damages the reader cannot see: a point turned into the point at
// infinity by its marker, and an A-query index moved to another variable
// (still increasing, still inside the domain).
TEST(Groth16Backend, ProverOverADamagedProvingKeyHandsOutNoProof) {
  auto backend = square_backend();
  TempDir dir;
  const std::string pk = dir / "square.pk.raw";
  const std::string vk = dir / "square.vk.json";
  {
    auto engine = backend->new_engine();
    auto circuit = engine->new_circuit(1);
    engine->generate_keypair(*circuit, pk, vk);
  }
  const std::string intact = read_file(pk);
  const auto key = ethsnarks::loadFromFile<libsnark::mcl_proving_key_nozk>(pk);
  ASSERT_GE(key.A_query.indices.size(), 2u);
  const size_t index_at = last_a_index_offset(key);
  const uint64_t last = key.A_query.indices.back();
  ASSERT_EQ(intact.substr(index_at, std::to_string(last).size() + 1), std::to_string(last) + "\n");
  ASSERT_LT(last + 1, key.A_query.domain_size_);
  ASSERT_EQ(std::to_string(last + 1).size(), std::to_string(last).size());
  const size_t last_digit = index_at + std::to_string(last).size() - 1;

  struct Case {
    std::string name;
    size_t at;   // byte changed
    char to;
  } cases[] = {
      {"alpha_g1 marker", 0, '1'},
      {"first L-query marker", intact.size() - key.L_query.size() * 97, '1'},
      {"last A-query index", last_digit, static_cast<char>(intact[last_digit] + 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string damaged = intact;
    ASSERT_NE(damaged[c.at], c.to);
    damaged[c.at] = c.to;
    const std::string damaged_pk = dir / "damaged.pk.raw";
    write_file(damaged_pk, damaged);
    ASSERT_NO_THROW(ethsnarks::loadFromFile<libsnark::mcl_proving_key_nozk>(damaged_pk));

    auto engine = backend->new_engine();
    oxel::BlockProver prover(1, *engine, damaged_pk);
    engine->load_proving_key(damaged_pk);
    engine->load_verification_key(vk);
    const nlohmann::json block = {{"y", 7}, {"data", 0xa5}};
    oxel::ProofTask task;
    task.name = "test";
    task.witness = &block;
    prover.circuit->reset_assignment();
    prover.process(task);
    EXPECT_FALSE(task.success);
    EXPECT_TRUE(task.proof.empty());
    EXPECT_EQ(task.error, "proof does not verify against the verification key; the proving key file " +
                              damaged_pk + " may be damaged");
  }

  // The intact key proves.
  auto engine = backend->new_engine();
  oxel::BlockProver prover(1, *engine, pk);
  engine->load_proving_key(pk);
  engine->load_verification_key(vk);
  const nlohmann::json block = {{"y", 7}, {"data", 0xa5}};
  oxel::ProofTask task;
  task.witness = &block;
  prover.circuit->reset_assignment();
  prover.process(task);
  EXPECT_TRUE(task.success) << task.error;
  EXPECT_TRUE(engine->verify(task.proof));
}

TEST(Groth16Backend, BitsToHex) {
  EXPECT_EQ(oxel::bits_to_hex({}), "");
  EXPECT_EQ(oxel::bits_to_hex({1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 1, 1}), "810f");
}

}  // namespace
