// FST waveform writer (GTKWave's compressed format) through GTKWave's own writer library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "wave/wave_writer.h"

namespace simhost {

class FstWriter : public WaveWriter {
public:
    // Creates `path` with one module scope `scope`, the selected signals (std_ulogic as
    // one-bit nine-state values "UX01ZWLH-", reals as 64-bit doubles) and the time scale of
    // the resolution (a power of ten of fs; any other resolution gets 1 fs and times in fs),
    // as the VCD writer does. The library keeps a temporary `path.hier` until the file is
    // closed. The writer calls the library on the thread that calls it (the waveform thread
    // of a run). Throws OutputError if the file cannot be created, WaveError short of memory.
    // Messages name the file `shown` (default: `path`).
    FstWriter(const std::string &path, const std::string &scope, int64_t resolution_fs,
              const std::vector<WaveSignal> &signals, const std::string &shown = "");
    // Closes the file if flush() has not (errors are not reported here).
    ~FstWriter() override;
    FstWriter(const FstWriter &) = delete;
    FstWriter &operator=(const FstWriter &) = delete;

    // As for the VCD: values at the end of each finished step, only real changes written,
    // reals compared by bit pattern, no time for a step without a change. A step's changes
    // are held until end_step(), so that a step begun and not ended never reaches the file.
    void begin_step(int64_t step) override;
    void value_std_ulogic(size_t signal, int32_t code) override;
    void value_real(size_t signal, double value) override;
    void end_step() override;
    // A closing time stamp at `end_step` (if later than the last change).
    void finish(int64_t end_step) override;
    // An FST's hierarchy and block index come at its end: flush() closes the file, which is
    // then valid and complete up to the last end_step(). Steps after it are a logic error.
    // Throws WaveError if a write failed.
    void flush() override;

private:
    struct Var {
        uint32_t handle;  // 0: not selected
        bool real;
        bool pending;     // changed in the step being written
        uint64_t committed, current;  // code or bits: last written, and with this step's changes
    };
    void change(size_t signal, uint64_t value);
    void emit(const Var &v);
    void start(bool with_current);
    void time(int64_t step);

    std::string path_, shown_;
    std::string failure_;  // why the closed file is not valid
    void *ctx_ = nullptr;  // the library's writer; null once closed
    size_t block_ = 0;     // value bytes given to the library since its last block
    uint64_t time_multiplier_ = 1;
    std::vector<Var> vars_;
    std::vector<uint32_t> pending_;
    bool started_ = false;  // the initial values are written
    bool in_step_ = false;
    int64_t step_ = -1;
    int64_t last_time_ = -1;  // last time stamp written
};

}  // namespace simhost
