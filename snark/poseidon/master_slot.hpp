#pragma once
// The once-per-process home of a shared master gadget and its board.
//
// The master is built under a once flag on a fresh board. A build that
// fails part-way (the builder throws) leaves nothing behind: the half-filled
// board is destroyed with it, the flag stays unset, and the next caller
// builds again from scratch on a new board.

#include <functional>
#include <memory>
#include <mutex>

#include "libsnark/gadgetlib1/protoboard.hpp"
#include "snark/curve/field.hpp"

namespace ethsnarks {

template <typename MasterT>
class MasterSlot {
public:
    using Board = libsnark::protoboard<FieldT>;
    using Builder = std::function<std::unique_ptr<MasterT>(Board&)>;

    // The master, built by `build` on the first successful call.
    MasterT* get(const Builder& build) {
        std::call_once(flag, [&] {
            auto fresh_board = std::make_unique<Board>();
            std::unique_ptr<MasterT> fresh_master = build(*fresh_board);
            board = std::move(fresh_board);
            master = std::move(fresh_master);
        });
        return master.get();
    }

    // The master's board (null until built).
    Board* master_board() const { return board.get(); }

private:
    std::once_flag flag;
    std::unique_ptr<Board> board;    // declared first: destroyed after the master
    std::unique_ptr<MasterT> master;
};

}  // namespace ethsnarks
