#include "wave/fst_writer.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <utility>

#include <fstapi.h>

#include "common/tables.h"

namespace simhost {

namespace {

// The FST time scale of a resolution of 10^k fs: the exponent -15 + k of seconds; nullopt
// when the resolution is not a power of ten.
std::optional<int> timescale_exponent(int64_t resolution_fs)
{
    int e = -15;
    for (int64_t p = 1; p <= resolution_fs; p *= 10, ++e) {
        if (p == resolution_fs)
            return e;
        if (p > INT64_MAX / 10)
            break;
    }
    return std::nullopt;
}

}  // namespace

// A block of about this much value data: large enough for its per-block costs (the current
// values of every signal, the time table) to be small, small enough to stay in cache while
// the library sorts it by signal. The library packs a block at the first time change after it.
constexpr size_t block_bytes = 1 << 19;

FstWriter::FstWriter(const std::string &path, const std::string &scope, int64_t resolution_fs,
                     const std::vector<WaveSignal> &signals, const std::string &shown)
    : path_(path), shown_(shown.empty() ? path : shown)
{
    if (resolution_fs < 1)
        throw std::invalid_argument("FST writer: resolution must be at least 1 fs");
    errno = 0;
    ctx_ = fstWriterCreate(path.c_str(), 1);
    if (!ctx_) {
        const int error = errno != 0 ? errno : EIO;
        // Short of memory the run failed; any other reason is an output that cannot be made.
        const std::string what = shown_ + ": cannot write the FST: " + std::strerror(error);
        if (error == ENOMEM)
            throw WaveError(what);
        throw OutputError(what);
    }
    void *ctx = ctx_;
    const std::optional<int> exponent = timescale_exponent(resolution_fs);
    if (!exponent)
        time_multiplier_ = static_cast<uint64_t>(resolution_fs);
    // LZ4 for the blocks: zlib makes the file a quarter smaller and takes three times as long.
    fstWriterSetPackType(ctx, FST_WR_PT_LZ4);
    fstWriterSetVersion(ctx, "simhost");
    fstWriterSetDate(ctx, "");  // no date: runs compare byte for byte
    fstWriterSetTimescale(ctx, exponent.value_or(-15));
    fstWriterSetScope(ctx, FST_ST_VCD_MODULE, scope.c_str(), nullptr);
    vars_.reserve(signals.size());
    for (const WaveSignal &s : signals) {
        const bool real = s.type == SignalType::real;
        Var v{0, real, false, s.initial, s.initial};
        if (s.selected)
            v.handle = fstWriterCreateVar(ctx, real ? FST_VT_VCD_REAL : FST_VT_VCD_REG, FST_VD_IMPLICIT,
                                          real ? 64 : 1, s.name.c_str(), 0);
        vars_.push_back(v);
    }
    fstWriterSetUpscope(ctx);
}

FstWriter::~FstWriter()
{
    if (ctx_)
        fstWriterClose(ctx_);
}

void FstWriter::emit(const Var &v)
{
    if (v.real) {
        fstWriterEmitValueChange(ctx_, v.handle, &v.current);  // the double's 8 bytes
        block_ += 9;
    } else {
        const char ch = v.current < 9 ? std_ulogic_chars[v.current] : 'X';
        fstWriterEmitValueChange(ctx_, v.handle, &ch);
        block_ += 2;
    }
}

void FstWriter::time(int64_t step)
{
    if (block_ >= block_bytes) {
        fstWriterFlushContext(ctx_);  // takes effect at this time change
        block_ = 0;
    }
    fstWriterEmitTimeChange(ctx_, static_cast<uint64_t>(step) * time_multiplier_);
    last_time_ = step;
}

// The values before the first time stamp are the initial ones, at time 0: the values after
// step 0 when that is the first step (as the VCD's $dumpvars), else the signals' initial values.
void FstWriter::start(bool with_current)
{
    for (Var &v : vars_)
        if (v.handle != 0) {
            const uint64_t now = v.current;
            if (!with_current)
                v.current = v.committed;
            emit(v);
            v.current = now;
        }
    last_time_ = 0;
    started_ = true;
}

void FstWriter::begin_step(int64_t step)
{
    if (!ctx_ || in_step_ || step <= step_)
        throw std::logic_error("FST writer: steps out of order or after the file was closed");
    in_step_ = true;
    step_ = step;
}

void FstWriter::change(size_t signal, uint64_t value)
{
    if (signal >= vars_.size() || !in_step_)
        throw std::logic_error("FST writer: value outside a step or of an unknown signal");
    Var &v = vars_[signal];
    if (v.handle == 0 || v.current == value)
        return;
    v.current = value;
    if (!v.pending) {
        v.pending = true;
        pending_.push_back(static_cast<uint32_t>(signal));
    }
}

void FstWriter::value_std_ulogic(size_t signal, int32_t code)
{
    change(signal, static_cast<uint64_t>(static_cast<uint32_t>(code)));
}

void FstWriter::value_real(size_t signal, double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    change(signal, bits);
}

void FstWriter::end_step()
{
    if (!in_step_)
        throw std::logic_error("FST writer: end_step without begin_step");
    in_step_ = false;
    if (!started_)
        start(step_ == 0);
    bool stamped = step_ == 0;
    for (uint32_t i : pending_) {
        Var &v = vars_[i];
        v.pending = false;
        if (v.current == v.committed)
            continue;  // changed and changed back within the step
        if (!stamped) {
            time(step_);
            stamped = true;
        }
        if (step_ != 0)
            emit(v);
        v.committed = v.current;
    }
    pending_.clear();
}

void FstWriter::finish(int64_t end_step)
{
    if (!ctx_ || in_step_)
        throw std::logic_error("FST writer: finish on a closed file or inside a step");
    if (!started_)
        start(false);
    if (end_step <= step_ || end_step <= last_time_)
        return;
    time(end_step);
    step_ = end_step;
    // A time stamp alone may end up in a block without values, which the library drops on
    // closing: the first signal's value is stamped again, unchanged.
    for (const Var &v : vars_)
        if (v.handle != 0) {
            emit(v);
            break;
        }
}

void FstWriter::flush()
{
    if (!ctx_) {
        if (!failure_.empty())
            throw WaveError(failure_);  // the file is not to be kept
        return;
    }
    if (in_step_) {
        // A step begun and not ended is left out.
        for (uint32_t i : pending_) {
            vars_[i].current = vars_[i].committed;
            vars_[i].pending = false;
        }
        pending_.clear();
        in_step_ = false;
    }
    if (!started_)
        start(false);
    const bool seek_failed = fstWriterGetFseekFailed(ctx_) != 0;
    fstWriterClose(std::exchange(ctx_, nullptr));
    // The library does not report failed writes: a file that does not read back was not
    // written whole.
    bool any = false;
    for (const Var &v : vars_)
        any = any || v.handle != 0;
    void *reader = seek_failed || !any ? nullptr : fstReaderOpen(path_.c_str());
    if (reader)
        fstReaderClose(reader);
    if (seek_failed || (any && !reader)) {
        failure_ = shown_ + ": cannot write the FST (it does not read back)";
        throw WaveError(failure_);
    }
}

}  // namespace simhost
