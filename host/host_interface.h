/* The simulation host's interface, as a compiled model library sees it.
 *
 * The model library defines none of these: every function and variable below is an undefined
 * reference that the dynamic loader resolves by name from the host program when the library is
 * opened. Integers are 32-bit unless marked 64-bit. The records named here are host-owned and
 * laid out in host/records.h; a library's descriptor is in host/descriptor.h.
 *
 * The HOST_API declarations below (and HOST_LIBC_FUNCTIONS) are the one list of the host's
 * exports: the build reads them to make the Windows .def file, libsimhost's version script and
 * the export checks (cmake/host_symbols.cmake).
 */
#ifndef HOST_INTERFACE_H
#define HOST_INTERFACE_H

#include <math.h> /* cbrt, which the host provides by its C name */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Every name below is defined and exported by the host. A model imports them; a host program
 * that defines them on Windows defines HOST_API itself (empty when host/simhost.def, linked in
 * as its export list, exports them). */
#if !defined(HOST_API)
#if defined(_WIN32)
#define HOST_API __declspec(dllimport)
#else
#define HOST_API __attribute__((visibility("default")))
#endif
#endif

typedef struct process_record process_record;
typedef struct driver_record driver_record;

/* An opaque projected-waveform element. The model only passes its address from
 * new_transaction into a driver's pending field. */
typedef struct transaction transaction;

/* ---- Elaboration: called with the process_record first, in this order per process. ---- */

/* Gives the process a driver table of n entries. */
HOST_API void set_nb_drivers(process_record *process, int32_t n);
/* Driver-table entry i then points to a new driver_record on signal number `signal`. */
HOST_API void add_driver_in_process(process_record *process, int32_t i, int32_t signal);
/* The same, for an output port whose only source is this driver. */
HOST_API void add_driver_in_proc_portout_one_source(process_record *process, int32_t i, int32_t signal);
/* The slot rule. A process's sensitivity map has n slots, numbered 0 to n-1. Each call of
 * add_process_in_port_wake_up_list fills one slot with one signal: every event on that signal
 * then wakes the process. A slot is filled at most once; a slot left empty wakes nothing; two
 * slots may hold the same signal (it wakes the process once). The slot number means nothing
 * more to the host, so a model may number its slots densely (slot k for its k-th sensitive
 * signal, n their count) or by signal (slot == signal, n above its largest sensitive signal).
 * A process with no sensitivity map, or an empty one, runs once at initialization only. */
HOST_API void alloc_sensitivity_map(process_record *process, int32_t n);
/* Fills `slot` (0 <= slot < n) of the map with `signal`, any signal of the model. */
HOST_API void add_process_in_port_wake_up_list(process_record *process, int32_t slot, int32_t signal);
/* Zero-filled host memory of count * size bytes, owned and freed by the host. */
HOST_API void *vams_calloc(int32_t count, int32_t size);

/* ---- Process bodies. ---- */

/* The first call of every body: the process then runs again only on an event of a signal in
 * its sensitivity map. */
HOST_API void sqs_desactivate_process(process_record *process);
/* A new transaction after `delay` host time steps with a 64-bit value: a double's bit pattern
 * for a real signal, the zero-extended code for an enumeration signal. The caller stores the
 * result in the driver's pending field. */
HOST_API transaction *new_transaction(int64_t delay, int64_t value);
/* Called right after that store; the host applies the driver's transactions at their times. */
HOST_API void sqs_activate_driver(driver_record *driver);
/* Zero-delay assignment on a driver whose pending field is not null: replaces every pending
 * transaction (IEEE 1076 for delay 0). */
HOST_API void assign0d_one_tr(driver_record *driver, int64_t value);
/* Inertial assignment, reject limit equal to the delay, on a driver whose pending field is
 * not null. */
HOST_API void inertial_assign_driver_n0_one_tr(driver_record *driver, int64_t value, int64_t delay);

/* ---- Variables, read through their addresses. ---- */

/* The current simulation time in seconds. */
HOST_API extern double sim_anow;
/* Femtoseconds per host time step, at least 1. */
HOST_API extern int64_t velk_mintr;
/* Entry c is the std_ulogic code of the IEEE 1164 X01 value of code c. */
HOST_API extern int32_t std_ulogic_cvt_to_x01[9];

/* ---- AC runtime. ---- */

/* Shows `text`, a constant NUL-terminated message; callers ignore the result and go on. The
 * first argument is always 0. */
HOST_API int ac_gcc_error_message(int32_t code, const char *text);
/* Transfer-function lookup: `key` is the accessor's key word; on return *re and *im hold the
 * value the accessor returns. */
HOST_API int get_fnz_ac_deriv(uint32_t key, double *re, double *im);
/* C library functions a model takes from its host by name, with their C names and signatures,
 * declared by <math.h>: cbrt(x), the real cube root (simhost's is correctly rounded, the same
 * bits on every platform). The host binds the model's own imports of cbrt to it once the
 * library is loaded, and those of exit, _exit, _Exit, quick_exit and abort to functions that
 * end the model call under way as a model fault: model code never ends the host program. */
#define HOST_LIBC_FUNCTIONS "cbrt"

#ifdef __cplusplus
}
#endif

#endif /* HOST_INTERFACE_H */
