/*
 * Writes a board's constraint system and its assignment as JSON text through the atomic file
 * writer, printing each field value in decimal. write_dump catches the writer's runtime_error and
 * only logs it, so both dump functions return 1 whether or not the file was written.
 */
#include "snark/keys/converters/board_dump.hpp"

#include <functional>
#include <stdexcept>

#include "lib_utils/tarvik/utils/logging.hpp"
#include "snark/keys/json_export.hpp"
#include "snark/keys/key_files.hpp"

namespace ethsnarks {

namespace {

std::string decimal(const FieldT& value)
{
    return bigintToString(value.as_bigint(), 10);
}

// A dump that cannot be written is logged, not reported (see board_dump.hpp).
void write_dump(const std::string& path, const std::string& what, const std::function<void(std::ostream&)>& write)
{
    try {
        write_file_atomically(path, what, write);
    } catch (const std::runtime_error& e) {
        TLOG(ERROR) << e.what();
    }
}

}  // namespace

void constraint2json(const libsnark::linear_combination_light<FieldT>& combination, std::ostream& out)
{
    // Terms hold an index into the shared constant table rather than the coefficient itself, so
    // each coefficient is looked up there before printing.
    const auto& table = libsnark::ConstantStorage<FieldT>::getInstance();
    out << "{";
    for (size_t i = 0; i < combination.terms.size(); ++i) {
        const auto& term = combination.terms[i];
        if (i > 0) out << ",";
        // A term with variable index 3 and coefficient 5 prints "3": "5"; terms appear in stored
        // order.
        out << "\"" << term.index << "\": \"" << decimal(table[term.coeff_index]) << "\"";
    }
    out << "}";
}

int r1cs2json(const libsnark::protoboard<FieldT>& pb, const std::string& path)
{
    const auto& cs = pb.constraint_system;
    // The lambda captures by reference and runs inside write_dump, before r1cs2json returns.
    write_dump(path, "constraint system", [&](std::ostream& out) {
        out << "{\n";
        out << " \"nPubInputs\": " << cs.num_inputs() << ",\n";
        out << " \"nOutputs\": " << 0 << ",\n";
        out << " \"nVars\": " << pb.next_free_var << ",\n";
        out << " \"nConstraints\": " << cs.num_constraints() << ",\n";
        out << " \"constraints\": [\n";
        for (size_t i = 0; i < cs.constraints.size(); ++i) {
            const auto& constraint = *cs.constraints[i];
            out << "  [";
            constraint2json(constraint.getA(), out);
            out << ",";
            constraint2json(constraint.getB(), out);
            out << ",";
            constraint2json(constraint.getC(), out);
            // Only the last constraint closes without a comma, keeping the array valid; an empty
            // system gives an empty array.
            out << (i + 1 == cs.constraints.size() ? "]\n" : "],\n");
        }
        out << " ]\n}";
    });
    return 1;
}

int witness2json(const libsnark::protoboard<FieldT>& pb, const std::string& path)
{
    write_dump(path, "witness", [&](std::ostream& out) {
        out << "[\n";
        // Runs from variable 0 to next_free_var - 1; with next_free_var 4, four values are
        // written, the first being the constant one.
        for (uint32_t i = 0; i < pb.next_free_var; ++i) {
            if (i > 0) out << ",\n";
            out << " \"" << decimal(pb.val(libsnark::variable<FieldT>(i))) << "\"";
        }
        out << "\n]";
    });
    return 1;
}

}  // namespace ethsnarks
