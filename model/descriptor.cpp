// The exported descriptor and the model's static tables.
#include "model/pin_delay.h"

#if defined(_WIN32)
#include <windows.h>

// Loading the library does no model work.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#endif

extern "C" {

const model_descriptor elab_funcs = {
    elab_desent,
    nullptr,
    code_suprgs,
    ac_code_suprgs,
    nullptr,
    nullptr,
};

// Source line of each statement of the two process bodies, in body order: for input k, its
// three tests and their assignments at 110 + 10k + {0, 1, 3, 4, 6, 7}; then process 2's.
const int32_t dblines[PD_DBLINES] = {
    110, 111, 113, 114, 116, 117,
    120, 121, 123, 124, 126, 127,
    130, 131, 133, 134, 136, 137,
    140, 141, 143, 144, 146, 147,
    150, 151, 153, 154, 156, 157,
    160, 161, 163, 164, 166, 167,
    170, 171, 173, 174, 176, 177,
    180, 181, 183, 184, 186, 187,
    190, 191, 193, 194, 196, 197,
    200, 201, 203, 204, 206, 207,
    210, 211, 213, 214, 216, 217,
    220, 221, 223, 224, 226, 227,
    230, 231, 233, 234, 236, 237,
    240, 241, 243, 244, 246, 247,
    255, 256, 257, 259,
};

}
