// A fake of the simulation host for the pin-delay model's code: it lays out the records the way
// a kernel does, provides the host variables and functions, and in its recording mode (the
// unit tests) logs every call in order. With recording off (the benchmarks of bench/) nothing
// is logged and each host function is the least work a real host must do there: a store, a
// pointer bump, a table lookup; a benchmark then measures the model's own cost plus the floor of
// any host's.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <vector>

#include "model/pin_delay.h"
#include "host/records.h"
#include "tests/support/host_call_log.h"

// The host's projected-waveform element: what new_transaction and the assignments write.
struct transaction {
    int64_t delay;
    int64_t value;
};

namespace fake {

// Pointer arguments are logged as ids: see host_call_log.h.
class ModelHost {
public:
    static ModelHost &instance() { return instance_; }

    // Fresh records and host variables (sim_anow 0, velk_mintr 1, the IEEE 1164 X01 table),
    // an empty log, every signal at 'U' / 0.0 with no event, every driver without pending;
    // recording on, apply_at_once off.
    void reset();

    process_record *process(int number);  // 1 or 2
    process2_variables &process2_vars() { return process2_vars_; }

    void set_signal(int sig, int32_t now, int32_t before, bool event);
    void set_event(int sig, bool event);
    void set_real(int sig, double value);
    signal_record &signal(int sig) { return signals_[sig]; }

    // Elaborate both processes through `elaborate` the way the host would, then forget those
    // calls.
    void elaborate(elaborate_fn elaborate);
    driver_record *driver(int process, int index);
    void set_pending(int process, int index);  // gives the driver a pending transaction

    CallLog &calls() { return calls_; }
    bool calloc_returns_null = false;  // vams_calloc fails
    std::vector<void *> &allocations() { return allocations_; }

    // Off: no call is logged, and transactions come from a small ring, reused.
    bool recording = true;
    // When set, sqs_activate_driver applies the new transaction at once (pending back to
    // null), so every assignment takes the new_transaction path; when clear, pending stays set
    // and later assignments take the host's assign/inertial path. Setting it clears every
    // driver's pending transaction.
    void set_apply_at_once(bool on);
    bool apply_at_once() const { return apply_at_once_; }

    // Hooks for the extern "C" host functions. Logging is out of line, so that with recording
    // off a host function is its own few instructions.
    [[gnu::cold, gnu::noinline]] void log(const char *fn, std::initializer_list<int64_t> args);
    int64_t id_of(const process_record *p) const;
    int64_t id_of(const driver_record *d) const;
    // A kernel takes an element from its free list and fills it in.
    transaction *make_transaction(int64_t delay = 0, int64_t value = 0)
    {
        transaction *t = recording ? &transaction_pool_.emplace_back()
                                   : &transaction_ring_[ring_next_++ % transaction_ring_.size()];
        *t = {delay, value};
        return t;
    }
    int64_t id_of(const transaction *t) const;
    void on_set_nb_drivers(process_record *p, int32_t n);
    void on_add_driver(process_record *p, int32_t i, int32_t sig);
    void *on_calloc(int32_t count, int32_t size);

private:
    ModelHost() = default;
    ~ModelHost();  // frees what vams_calloc handed out since the last reset
    static ModelHost instance_;

    struct ProcessSlot {
        process_record record{};
        std::vector<driver_record *> driver_table;
        std::vector<int32_t> driver_signal;  // signal of each driver, -1 before add_driver
    };

    std::array<ProcessSlot, 2> processes_{};
    std::array<signal_record, PD_SIGNALS> signals_{};
    std::array<signal_state, PD_SIGNALS> states_{};
    std::array<int32_t, PD_SIGNALS> codes_{};
    std::array<int32_t, PD_SIGNALS> last_codes_{};
    std::array<signal_record *, PD_SIGNALS> signal_table_{};
    alignas(16) process2_variables process2_vars_{};
    void *variable_block_table_[1]{};
    std::deque<driver_record> driver_pool_;
    std::deque<transaction> transaction_pool_;  // recording: each one new, numbered in order
    std::array<transaction, 64> transaction_ring_{};  // not recording: reused round robin
    size_t ring_next_ = 0;
    bool apply_at_once_ = false;
    std::vector<void *> allocations_;
    CallLog calls_;
};

inline ModelHost &host() { return ModelHost::instance(); }

}  // namespace fake
