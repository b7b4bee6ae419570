#include "tests/support/model_host_fake.h"

#include <bit>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/tables.h"

namespace fake {

std::ostream &operator<<(std::ostream &os, const Call &call)
{
    os << call.fn << '(';
    for (size_t i = 0; i < call.args.size(); ++i) {
        char buf[64];
        const int64_t a = call.args[i];
        // Large values are double bit patterns: show them as the double too.
        if (a > 0xffffff || a < -0xffffff)
            std::snprintf(buf, sizeof buf, "%s0x%016" PRIx64 " (%a)", i ? ", " : "", static_cast<uint64_t>(a),
                          std::bit_cast<double>(a));
        else
            std::snprintf(buf, sizeof buf, "%s%" PRId64, i ? ", " : "", a);
        os << buf;
    }
    return os << ')';
}

ModelHost ModelHost::instance_;

ModelHost::~ModelHost()
{
    for (void *p : allocations_)
        std::free(p);
}

void ModelHost::reset()
{
    for (void *p : allocations_)
        std::free(p);
    allocations_.clear();
    calls_.clear();
    calloc_returns_null = false;
    recording = true;
    apply_at_once_ = false;
    driver_pool_.clear();
    transaction_pool_.clear();
    ring_next_ = 0;

    sim_anow = 0.0;
    velk_mintr = 1;
    std::memcpy(std_ulogic_cvt_to_x01, simhost::std_ulogic_x01, sizeof simhost::std_ulogic_x01);

    for (int s = 0; s < PD_SIGNALS; ++s) {
        states_[s] = signal_state{};
        codes_[s] = SL_U;
        last_codes_[s] = SL_U;
        signals_[s] = signal_record{};
        signals_[s].state = &states_[s];
        signals_[s].value = &codes_[s];
        signals_[s].last_value = &last_codes_[s];
        signal_table_[s] = &signals_[s];
    }
    std::memset(&process2_vars_, 0xa5, sizeof process2_vars_);
    variable_block_table_[0] = &process2_vars_;

    for (int n = 0; n < 2; ++n) {
        ProcessSlot &slot = processes_[n];
        slot.record = process_record{};
        slot.record.context = 0x5eed0000 + n;
        slot.record.signals = signal_table_.data();
        slot.record.variable_blocks = n == 1 ? variable_block_table_ : nullptr;
        slot.driver_table.clear();
        slot.driver_signal.clear();
        slot.record.drivers = nullptr;
    }
}

process_record *ModelHost::process(int number) { return &processes_[number - 1].record; }

void ModelHost::set_signal(int sig, int32_t now, int32_t before, bool event)
{
    codes_[sig] = now;
    last_codes_[sig] = before;
    set_event(sig, event);
}

void ModelHost::set_event(int sig, bool event)
{
    states_[sig].flags = event ? (states_[sig].flags | SIGNAL_FLAG_EVENT) : (states_[sig].flags & ~SIGNAL_FLAG_EVENT);
}

void ModelHost::set_real(int sig, double value) { signals_[sig].real_value = value; }

void ModelHost::elaborate(elaborate_fn elaborate)
{
    elaborate(process(1), 1);
    elaborate(process(2), 2);
    calls_.clear();
}

driver_record *ModelHost::driver(int process, int index) { return processes_[process - 1].driver_table.at(index); }

void ModelHost::set_pending(int process, int index) { driver(process, index)->pending = make_transaction(); }

void ModelHost::set_apply_at_once(bool on)
{
    apply_at_once_ = on;
    for (driver_record &d : driver_pool_)
        d.pending = nullptr;
}

int64_t ModelHost::id_of(const process_record *p) const
{
    for (int n = 0; n < 2; ++n)
        if (p == &processes_[n].record)
            return n + 1;
    return p == nullptr ? 0 : -1;
}

int64_t ModelHost::id_of(const driver_record *d) const
{
    for (const ProcessSlot &slot : processes_)
        for (size_t i = 0; i < slot.driver_table.size(); ++i)
            if (slot.driver_table[i] == d)
                return static_cast<int64_t>(i);
    return -1;
}

void ModelHost::log(const char *fn, std::initializer_list<int64_t> args) { calls_.push_back({fn, args}); }

int64_t ModelHost::id_of(const transaction *t) const
{
    for (size_t i = 0; i < transaction_pool_.size(); ++i)
        if (&transaction_pool_[i] == t)
            return static_cast<int64_t>(i);
    return -1;
}

void ModelHost::on_set_nb_drivers(process_record *p, int32_t n)
{
    const int64_t id = id_of(p);
    if (id < 1)
        return;
    ProcessSlot &slot = processes_[id - 1];
    slot.driver_table.assign(n, nullptr);
    slot.driver_signal.assign(n, -1);
    p->drivers = slot.driver_table.data();
}

void ModelHost::on_add_driver(process_record *p, int32_t i, int32_t sig)
{
    const int64_t id = id_of(p);
    if (id < 1)
        return;
    ProcessSlot &slot = processes_[id - 1];
    if (i < 0 || static_cast<size_t>(i) >= slot.driver_table.size())
        return;
    driver_pool_.emplace_back();
    slot.driver_table[i] = &driver_pool_.back();
    slot.driver_signal[i] = sig;
}

void *ModelHost::on_calloc(int32_t count, int32_t size)
{
    if (calloc_returns_null)
        return nullptr;
    void *p = std::calloc(count, size);
    allocations_.push_back(p);
    return p;
}

}  // namespace fake

using fake::host;

extern "C" {

double sim_anow;
int64_t velk_mintr = 1;
int32_t std_ulogic_cvt_to_x01[9];

// Each logs its call when recording, then does what a host does.
void set_nb_drivers(process_record *process, int32_t n)
{
    if (host().recording) [[unlikely]]
        host().log("set_nb_drivers", {host().id_of(process), n});
    host().on_set_nb_drivers(process, n);
}

void add_driver_in_process(process_record *process, int32_t i, int32_t signal)
{
    if (host().recording) [[unlikely]]
        host().log("add_driver_in_process", {host().id_of(process), i, signal});
    host().on_add_driver(process, i, signal);
}

void add_driver_in_proc_portout_one_source(process_record *process, int32_t i, int32_t signal)
{
    if (host().recording) [[unlikely]]
        host().log("add_driver_in_proc_portout_one_source", {host().id_of(process), i, signal});
    host().on_add_driver(process, i, signal);
}

void alloc_sensitivity_map(process_record *process, int32_t n)
{
    if (host().recording) [[unlikely]]
        host().log("alloc_sensitivity_map", {host().id_of(process), n});
}

void add_process_in_port_wake_up_list(process_record *process, int32_t slot, int32_t signal)
{
    if (host().recording) [[unlikely]]
        host().log("add_process_in_port_wake_up_list", {host().id_of(process), slot, signal});
}

void *vams_calloc(int32_t count, int32_t size)
{
    if (host().recording) [[unlikely]]
        host().log("vams_calloc", {count, size});
    return host().on_calloc(count, size);
}

// A kernel marks the process as waiting: one store.
void sqs_desactivate_process(process_record *process)
{
    if (host().recording) [[unlikely]]
        host().log("sqs_desactivate_process", {host().id_of(process)});
    process->host_0[0] = nullptr;
}

transaction *new_transaction(int64_t delay, int64_t value)
{
    if (host().recording) [[unlikely]]
        host().log("new_transaction", {delay, value});
    return host().make_transaction(delay, value);
}

// A kernel links the driver into the list of drivers to update: one store.
void sqs_activate_driver(driver_record *driver)
{
    if (host().recording) [[unlikely]]
        host().log("sqs_activate_driver", {host().id_of(driver), host().id_of(driver->pending)});
    driver->host_0[0] = driver;
    if (host().apply_at_once())
        driver->pending = nullptr;
}

// The pending transaction is replaced in place.
void assign0d_one_tr(driver_record *driver, int64_t value)
{
    if (host().recording) [[unlikely]]
        host().log("assign0d_one_tr", {host().id_of(driver), value});
    driver->pending->value = value;
}

void inertial_assign_driver_n0_one_tr(driver_record *driver, int64_t value, int64_t delay)
{
    if (host().recording) [[unlikely]]
        host().log("inertial_assign_driver_n0_one_tr", {host().id_of(driver), value, delay});
    driver->pending->delay = delay;
    driver->pending->value = value;
}

}  // extern "C"
