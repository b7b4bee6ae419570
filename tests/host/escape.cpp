// Model code that leaves by a way of its own: signals 0 go (in), 1 y (out). Process 1 'escape'
// drives y <= go after 1 ns; when go rises it leaves as SIMHOST_TEST_ESCAPE says, read at
// elaboration: exit, _exit, _Exit, quick_exit, abort, exit_pointer (exit through a pointer in
// data), throw (a C++ exception), noexcept (one thrown through a noexcept function, which
// cannot unwind) or loop (it never returns, as a model's endless loop); at_elaboration also leaves in the elaboration. Built with exceptions, unlike
// generated code.
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>

#include "host/descriptor.h"
#include "host/host_interface.h"
#include "host/records.h"

namespace {

enum Way { stay, by_exit, by_underscore_exit, by_abort, by_throw, by_noexcept, by_pointer, by_Exit, by_quick_exit, by_loop };

// exit's address in data, relocated as a data word rather than a GOT entry.
void (*volatile const exit_pointer)(int) = exit;
Way way = stay;
std::atomic<unsigned> spins{0};  // the endless loop's side effect, so that it stays a loop
bool at_elaboration = false;

[[gnu::noinline]] void thrower() { throw std::runtime_error("out of the model"); }
[[gnu::noinline]] void no_unwinding() noexcept { thrower(); }

[[gnu::noinline]] void leave()
{
    switch (way) {
    case by_exit: exit(3); break;
    case by_underscore_exit: _exit(4); break;
    case by_abort: abort(); break;
    case by_throw: thrower(); break;
    case by_noexcept: no_unwinding(); break;
    case by_pointer: exit_pointer(5); break;
    case by_Exit: _Exit(6); break;
    case by_quick_exit: quick_exit(7); break;
    case by_loop:
        for (;;)
            spins.fetch_add(1, std::memory_order_relaxed);
    case stay: break;
    }
}

void body(process_record *p)
{
    sqs_desactivate_process(p);
    const int32_t go = *p->signals[0]->value;
    if ((p->signals[0]->state->flags & SIGNAL_FLAG_EVENT) && go == 3)
        leave();
    driver_record *d = p->drivers[0];
    const int64_t delay = 1000000 / velk_mintr;
    if (!d->pending) {
        d->pending = new_transaction(delay, go);
        sqs_activate_driver(d);
    } else {
        inertial_assign_driver_n0_one_tr(d, go, delay);
    }
}

void elaborate(process_record *p, int32_t phase)
{
    if (phase != 1)
        return;
    const char *how = getenv("SIMHOST_TEST_ESCAPE");
    const char *const names[] = {"stay", "exit", "_exit", "abort", "throw", "noexcept", "exit_pointer", "_Exit", "quick_exit", "loop"};
    way = stay;
    for (int i = 0; how && i < 10; ++i)
        if (strncmp(how, names[i], strlen(names[i])) == 0 && (how[strlen(names[i])] == 0 || how[strlen(names[i])] == ','))
            way = static_cast<Way>(i);
    at_elaboration = how && strstr(how, ",at_elaboration");
    if (at_elaboration)
        leave();
    p->body = body;
    set_nb_drivers(p, 1);
    add_driver_in_proc_portout_one_source(p, 0, 1);
    alloc_sensitivity_map(p, 1);
    add_process_in_port_wake_up_list(p, 0, 0);
}

}  // namespace

extern "C" MODEL_EXPORT const model_descriptor elab_funcs = {elaborate, nullptr, nullptr, nullptr, nullptr, nullptr};
