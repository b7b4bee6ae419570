#include "tests/support/ac_host_fake.h"

#include "host/host_interface.h"

namespace fake {

AcHost &AcHost::instance()
{
    static AcHost host;
    return host;
}

void AcHost::reset()
{
    recording = true;
    messages_.clear();
    nonzero_codes_ = 0;
    accessor_calls_.clear();
    write_re.reset();
    write_im.reset();
}

void AcHost::on_message(int32_t code, const char *text)
{
    if (code != 0)
        ++nonzero_codes_;
    messages_.emplace_back(text);
}

void AcHost::on_accessor(uint32_t key, double *re, double *im)
{
    accessor_calls_.push_back({key, re, im, *re, *im});
    if (write_re)
        *re = *write_re;
    if (write_im)
        *im = *write_im;
}

}  // namespace fake

extern "C" {

int ac_gcc_error_message(int32_t code, const char *text)
{
    if (fake::ac_host().recording)
        fake::ac_host().on_message(code, text);
    return 0x7777;  // callers must ignore it
}

int get_fnz_ac_deriv(uint32_t key, double *re, double *im)
{
    if (fake::ac_host().recording)
        fake::ac_host().on_accessor(key, re, im);
    return -1;  // callers must ignore it
}

}  // extern "C"
