/* Host-owned records that a generated model reads and writes through fixed fields: part of the
 * model ABI, with host_interface.h and descriptor.h.
 *
 * This header is the single definition of their layout, compiled by every model and the host.
 * The host allocates every record; the model only follows pointers. Fields named host_* belong
 * to the host and are never touched by the model: they are pointer-sized words, so the named
 * fields sit at the fixed offsets of the 32-bit layout there, and keep their order and
 * (non-pointer) widths on wider platforms.
 *
 *                                 32-bit    64-bit
 *   process_record.context          0x04      0x08
 *   process_record.variable_blocks  0x28      0x50
 *   process_record.signals          0x50      0xa0
 *   process_record.body             0x5c      0xb8
 *   process_record.drivers          0x68      0xd0
 *   process_record.closing_word     0xd0      0x1a0
 *   signal_record.real_value        0x10      0x20
 *   signal_record.state             0x1c      0x30
 *   signal_record.value             0x20      0x38
 *   signal_record.last_value        0x24      0x40
 *   signal_state.flags              0x38      0x70
 *   driver_record.pending           0x1c      0x38
 */
#ifndef HOST_RECORDS_H
#define HOST_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#include "host/host_interface.h"

/* C99 has no _Static_assert: there an array of negative size fails the build instead. */
#ifdef __cplusplus
extern "C" {
#define RECORDS_STATIC_ASSERT(cond, what) static_assert(cond, what)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define RECORDS_STATIC_ASSERT(cond, what) _Static_assert(cond, what)
#else
#define RECORDS_JOIN2(a, b) a##b
#define RECORDS_JOIN(a, b) RECORDS_JOIN2(a, b)
#define RECORDS_STATIC_ASSERT(cond, what) typedef char RECORDS_JOIN(records_assert_line_, __LINE__)[(cond) ? 1 : -1]
#endif

typedef void (*process_body)(process_record *process);

/* One per signal state; bit 0 of flags: the signal has an event in the current cycle. */
typedef struct signal_state {
    void *host_0[14];
    uint8_t flags;
} signal_state;

enum { SIGNAL_FLAG_EVENT = 0x01 };

/* One per signal. A real signal holds its value in the record; an enumeration signal points
 * to its current code and to the code it had before its current event. */
typedef struct signal_record {
    void *host_0[4];
    double real_value;
    void *host_1[1];
    signal_state *state;
    int32_t *value;
    int32_t *last_value;
} signal_record;

/* One per driver: pending is the driver's earliest pending transaction, null when it has none.
 * host_interface.h declares the typedef, which C99 allows only once. */
struct driver_record {
    void *host_0[7];
    transaction *pending;
};

/* One per process. */
struct process_record {
    void *host_0[1];
    int32_t context;          /* last argument of the model's real subprograms */
    void *host_1[8];
    void **variable_blocks;   /* the process's variable blocks */
    void *host_2[9];
    signal_record **signals;  /* indexed by signal number */
    void *host_3[2];
    process_body body;        /* set at elaboration */
    void *host_4[2];
    driver_record **drivers;  /* indexed by driver number */
    void *host_5[25];
    int32_t closing_word;     /* cleared at phase -1 */
};

#define RECORD_OFFSET(type, field, off32, off64)                                                   \
    RECORDS_STATIC_ASSERT(offsetof(type, field) == (sizeof(void *) == 4 ? (off32) : (off64)),      \
                          #type "." #field " is not at its fixed offset")

RECORD_OFFSET(struct process_record, context, 0x04, 0x08);
RECORD_OFFSET(struct process_record, variable_blocks, 0x28, 0x50);
RECORD_OFFSET(struct process_record, signals, 0x50, 0xa0);
RECORD_OFFSET(struct process_record, body, 0x5c, 0xb8);
RECORD_OFFSET(struct process_record, drivers, 0x68, 0xd0);
RECORD_OFFSET(struct process_record, closing_word, 0xd0, 0x1a0);
RECORD_OFFSET(signal_record, real_value, 0x10, 0x20);
RECORD_OFFSET(signal_record, state, 0x1c, 0x30);
RECORD_OFFSET(signal_record, value, 0x20, 0x38);
RECORD_OFFSET(signal_record, last_value, 0x24, 0x40);
RECORD_OFFSET(signal_state, flags, 0x38, 0x70);
RECORD_OFFSET(struct driver_record, pending, 0x1c, 0x38);
RECORDS_STATIC_ASSERT(sizeof(void *) == 4 || sizeof(void *) == 8, "unsupported pointer width");

#undef RECORD_OFFSET
#undef RECORDS_STATIC_ASSERT
#undef RECORDS_JOIN
#undef RECORDS_JOIN2

#ifdef __cplusplus
}
#endif

#endif /* HOST_RECORDS_H */
