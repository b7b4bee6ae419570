// Faults raised in model code: a SIGSEGV, SIGBUS or SIGFPE while the kernel is in a model call
// (an elaboration phase, a process body, a subprogram) ends that call and becomes a ModelFault.
//
// Kernel::Impl::guarded() sets one jump buffer around each kernel entry that can reach model
// code, not around each model call: the handler jumps back to it only while the kernel's phase
// says a model call is under way, in the thread that armed it. Between the guard's frame and
// model code lie only the cycle's frames, which hold nothing that needs destroying; the kernel
// is finished after a fault, so what a host function called by the model left half done is
// never used again. Any other fault goes on to the handler found before (a debugger's, the
// sanitizers', Python's faulthandler) or to the default action, after one line on stderr.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cxxabi.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <typeinfo>
#include <utility>

#include "kernel/kernel_impl.h"

namespace simhost {

__thread ModelGuard *armed_guard = nullptr;
__thread bool guard_thread_ready = false;

namespace {

constexpr int guarded_signals[] = {SIGSEGV, SIGBUS, SIGFPE};

// The action each signal had before the kernel's handler, by signal number.
struct sigaction previous_action[NSIG];

// The signal that ended the model call, for the message.
thread_local int fault_signal = 0;
thread_local int fault_code = 0;
thread_local const void *fault_address = nullptr;

// The C library call that ended the model call instead, for the message: its name and status.
thread_local const char *escape_call = nullptr;
thread_local int escape_status = 0;
thread_local bool escape_has_status = false;

// Jumps back to the guard of the model call under way in this thread, as the model's `call`;
// returns when there is none.
void escape_model_call(const char *call, bool has_status, int status)
{
    ModelGuard *guard = armed_guard;
    if (!guard || !active_kernel || active_kernel->phase == Kernel::Impl::Phase::idle)
        return;
    escape_call = call;
    escape_has_status = has_status;
    escape_status = status;
    siglongjmp(guard->env, 1);
}

std::terminate_handler previous_terminate = nullptr;
constexpr const char *terminate_call = "std::terminate";

// An exception that cannot unwind out of model code (a frame with no unwind table, a noexcept
// one) ends the model call; any other terminate goes on as before.
[[noreturn]] void on_terminate()
{
    escape_model_call(terminate_call, false, 0);
    if (previous_terminate)
        previous_terminate();
    std::abort();
}

// "std::runtime_error" for a mangled type name.
std::string type_name(const char *mangled)
{
    int status = 0;
    char *name = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string out = status == 0 && name ? name : mangled;
    std::free(name);
    return out;
}

// The names and what each si_code says: a table, read when the message is made.
struct SignalText {
    int signal, code;  // code 0: any other
    const char *text;
};
constexpr SignalText signal_texts[] = {
    {SIGSEGV, SEGV_MAPERR, "SIGSEGV (access to unmapped memory)"},
    {SIGSEGV, SEGV_ACCERR, "SIGSEGV (access the memory's protection forbids)"},
    {SIGSEGV, 0, "SIGSEGV (invalid memory access)"},
    {SIGBUS, BUS_ADRALN, "SIGBUS (misaligned access)"},
    {SIGBUS, BUS_ADRERR, "SIGBUS (access past the end of a mapped file)"},
    {SIGBUS, 0, "SIGBUS (bus error)"},
    {SIGFPE, FPE_INTDIV, "SIGFPE (integer division by zero)"},
    {SIGFPE, FPE_INTOVF, "SIGFPE (integer overflow)"},
    {SIGFPE, 0, "SIGFPE (arithmetic fault)"},
};

const char *fault_signal_text(int signal, int code)
{
    for (const SignalText &t : signal_texts)
        if (t.signal == signal && (t.code == code || t.code == 0))
            return t.text;
    return "a fault signal";
}

// Async-signal-safe: "simhost: fatal: SIGSEGV (...) outside model code, address 0x...".
void write_fatal_line(int signal, int code, const void *address)
{
    char line[160];
    size_t n = 0;
    const auto put = [&](const char *s) {
        while (*s && n < sizeof line - 1)
            line[n++] = *s++;
    };
    put("simhost: fatal: ");
    put(fault_signal_text(signal, code));
    put(" outside model code, address 0x");
    char hex[2 * sizeof(uintptr_t) + 1];
    int h = 0;
    uintptr_t a = reinterpret_cast<uintptr_t>(address);
    do {
        hex[h++] = "0123456789abcdef"[a & 0xf];
        a >>= 4;
    } while (a && h < static_cast<int>(sizeof hex) - 1);
    while (h > 0 && n < sizeof line - 1)
        line[n++] = hex[--h];
    line[n++] = '\n';
    [[maybe_unused]] const ssize_t w = write(STDERR_FILENO, line, n);
}

extern "C" void on_fault_signal(int signal, siginfo_t *info, void *context)
{
    const int code = info ? info->si_code : 0;
    const void *address = info ? info->si_addr : nullptr;
    if (ModelGuard *guard = armed_guard; guard && active_kernel && active_kernel->phase != Kernel::Impl::Phase::idle) {
        fault_signal = signal;
        fault_code = code;
        fault_address = address;
        siglongjmp(guard->env, 1);
    }
    write_fatal_line(signal, code, address);
    const struct sigaction &before = previous_action[signal];
    if ((before.sa_flags & SA_SIGINFO) && before.sa_sigaction) {
        before.sa_sigaction(signal, info, context);
        return;
    }
    if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN && before.sa_handler) {
        before.sa_handler(signal);
        return;
    }
    // The default action: the faulting instruction runs again and ends the process (a signal
    // sent by kill(), pending on return, does the same).
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(signal, &dfl, nullptr);
    raise(signal);
}

// This thread's alternate signal stack, made when the thread first arms a guard unless it has
// one: a model that overflows its stack still reaches the handler.
struct AlternateStack {
    std::unique_ptr<char[]> memory;
    ~AlternateStack()
    {
        if (!memory)
            return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
    }
};
thread_local AlternateStack alternate_stack;

}  // namespace

void model_exit(int status)
{
    escape_model_call("exit", true, status);
    std::exit(status);
}

void model_underscore_exit(int status)
{
    escape_model_call("_exit", true, status);
    _exit(status);
}

void model_underscore_Exit(int status)
{
    escape_model_call("_Exit", true, status);
    _Exit(status);
}

void model_quick_exit(int status)
{
    escape_model_call("quick_exit", true, status);
    std::quick_exit(status);
}

void model_abort()
{
    escape_model_call("abort", false, 0);
    std::abort();
}

void install_fault_handlers()
{
    if (std::get_terminate() != on_terminate)
        previous_terminate = std::set_terminate(on_terminate);
    // Again for every kernel: a handler installed since (Python's faulthandler) is chained to.
    for (int signal : guarded_signals) {
        struct sigaction now {};
        sigaction(signal, nullptr, &now);
        if ((now.sa_flags & SA_SIGINFO) && now.sa_sigaction == on_fault_signal)
            continue;
        struct sigaction sa {};
        sa.sa_sigaction = on_fault_signal;
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&sa.sa_mask);
        previous_action[signal] = now;
        sigaction(signal, &sa, nullptr);
    }
}

void prepare_guard_thread()
{
    guard_thread_ready = true;
    stack_t now{};
    if (sigaltstack(nullptr, &now) == 0 && !(now.ss_flags & SS_DISABLE))
        return;
    constexpr size_t size = 64 * 1024;  // the handler needs little; sanitizers' reports more
    alternate_stack.memory = std::make_unique<char[]>(size);
    stack_t stack{};
    stack.ss_sp = alternate_stack.memory.get();
    stack.ss_size = size;
    if (sigaltstack(&stack, nullptr) != 0)
        alternate_stack.memory.reset();
}

void Kernel::Impl::model_crashed()
{
    armed_guard = nullptr;
    // The handler left by a jump, with its signal still blocked in this thread.
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int signal : guarded_signals)
        sigaddset(&blocked, signal);
    pthread_sigmask(SIG_UNBLOCK, &blocked, nullptr);

    std::string what = "model fault " + where() + ": ";
    if (const char *call = std::exchange(escape_call, nullptr); call == terminate_call) {
        what += "the model's code ended in std::terminate (an exception that could not unwind out of it)";
    } else if (call) {
        what += std::string("the model's code called ") + call +
                (escape_has_status ? "(" + std::to_string(escape_status) + ")" : std::string("()"));
    } else {
        what += fault_signal_text(fault_signal, fault_code);
        if (fault_signal != SIGFPE)
            what += " at " + pointer_text(fault_address);
        what += " in model code; the manifest may not describe this model";
    }
    model_escaped(what);
}

void Kernel::Impl::model_threw()
{
    std::string what = "model fault " + where() + ": the model's code threw a C++ exception";
    try {
        throw;
    } catch (const std::exception &e) {
        what += " (" + type_name(typeid(e).name()) + ": " + excerpt(e.what()) + ")";
    } catch (...) {
        if (const std::type_info *t = abi::__cxa_current_exception_type())
            what += " (" + type_name(t->name()) + ")";
    }
    model_escaped(what);
}

void Kernel::Impl::model_escaped(const std::string &what)
{
    // What the call left behind is not to be trusted: nothing of the model runs again, the
    // close phase included, and the time step it was in is not reported.
    armed_guard = nullptr;
    phase = Phase::idle;
    current = nullptr;
    close_body();
    unattached = nullptr;
    finished = true;
    closed = true;
    step_open = false;
    fault = what;
    throw ModelFault(what);
}

}  // namespace simhost
