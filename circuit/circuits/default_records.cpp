// The default records that fill the transaction kinds a slot does not use.
// Their values satisfy every per-type circuit they are given to, so they must
// not change: they are part of every slot's witness.

#include "circuit/circuits/witness_model.hpp"

namespace oxel {

const nlohmann::json dummyTransfer = nlohmann::json::parse(R"({
    "account_id": 0, "valid_until": 4294967295, "fee_token_id": 0, "fee": "0", "to_address": "2",
    "token_id": 0, "amount": "0", "to_account_id": 2, "cond_type": 0, "max_fee": "0",
    "put_address_in_da": false})");

const nlohmann::json dummyWithdraw = nlohmann::json::parse(R"({
    "account_id": 0, "token_id": 0, "amount": "0", "fee_token_id": 0, "fee": "0",
    "onchain_data_hash": "0", "valid_until": 4294967295, "cond_type": 0, "max_fee": "0"})");

const nlohmann::json dummyDeposit = nlohmann::json::parse(R"({
    "to_address": "0", "token_id": 0, "amount": "0", "account_id": 0})");

const nlohmann::json dummyPubkeyUpdate = nlohmann::json::parse(R"({
    "address": "0", "account_id": 0, "public_key_x": "0", "public_key_y": "0", "fee_token_id": 0,
    "fee": "0", "valid_until": 4294967295, "cond_type": 0, "max_fee": "0"})");

// R is a point of the circuit's Baby Jubjub curve (8 times its generator),
// so the signature check of a slot accepts it when no signature is required.
const nlohmann::json dummySignature = nlohmann::json::parse(R"({
    "Rx": "5299619240641551281634865583518297030282874472190772894086521144482721001553",
    "Ry": "16950150798460657717958625567821834550301663161624707787222815936182638968203",
    "s": "0"})");

}  // namespace oxel
