// One waveform file of a run, opened by its path: the format its extension names, checked
// against the run's inputs, refused when it is not a regular file or another process writes
// it, locked while it is written, and left as it was when the run cannot start. The command
// and the Python module open their waveforms here.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/input_files.h"
#include "wave/wave_writer.h"

namespace simhost {

enum class WaveFormat { vcd, fst };

// The format a path's extension names (".vcd", ".fst", any case), or nullopt.
std::optional<WaveFormat> wave_format_of(const std::string &path);
// "VCD" or "FST".
const char *format_name(WaveFormat format);

// What a waveform holds after a run that ended at its last finished step `last` (nullopt:
// none): "complete up to 10 ns" or "holding no time step".
std::string wave_holds(std::optional<int64_t> last, int64_t resolution_fs);

// link_target (common/input_files.h): the file an output names, through its links.

// Throws OutputError when `path` exists and is not a regular file or a character device
// (/dev/null): a FIFO, a socket, a directory. `what` names the output ("the save file").
void refuse_irregular_output(const std::string &path, const std::string &what);

// A stop of the run (SIGINT, SIGTERM, SIGHUP): a waveform's write to standard output, now or
// later, waits at most a second for a reader that takes nothing, then fails (EINTR).
// Async-signal-safe.
void stop_output_writes() noexcept;

class WaveOutput {
public:
    // Opens `path` ("-": standard output, a VCD only, on a stream of its own) for a waveform of
    // `format` with the model's scope, the resolution and the signals. Through a symbolic link
    // the file it names is written; the link stays. Nothing that exists is changed until
    // begin(): a file is opened without truncating it. An FST is written in a new directory
    // beside its file (.NAME.XXXXXX, the library's side file inside, locked while in use;
    // those of killed runs, no longer locked, are removed first) and exchanged with the file
    // by close(), which until then stays as it was. A regular file is locked (flock) until
    // close(). `what` names the output in messages ("the VCD", "the waveform").
    // Throws OutputIsInputError if `path` is one of `inputs`, OutputError if it cannot be
    // created, is not a regular file (a character device such as /dev/null aside) or is
    // locked by another process, WaveError short of memory.
    WaveOutput(const std::string &path, WaveFormat format, const std::string &what, const InputFiles &inputs,
               const std::string &scope, int64_t resolution_fs, const std::vector<WaveSignal> &signals);
    // close() if begun (errors are not reported here), else abandon().
    ~WaveOutput();
    WaveOutput(const WaveOutput &) = delete;
    WaveOutput &operator=(const WaveOutput &) = delete;

    // The run starts: a VCD's existing file is emptied and its writer made. Once only.
    void begin();
    // The writer, after begin().
    WaveWriter &writer();

    const std::string &path() const { return path_; }
    WaveFormat format() const { return format_; }
    // "VCD x.vcd", "VCD on stdout", "FST x.fst".
    std::string name() const;
    // "the VCD x.vcd is complete up to 10 ns": up to `last`, the last finished step, or after a
    // failed write up to the step the file was cut back to.
    std::string holds(std::optional<int64_t> last, int64_t resolution_fs) const;
    // A write failed and the file was cut back to its last complete step.
    bool cut_back() const;

    // Flushes the writer and closes the file; an FST then takes the place of its file (one
    // that does not read back is removed, and what was there left as it was; a device is
    // written the finished file). Throws
    // WaveError if a write failed. Once only; the lock is released.
    void close();
    // The run did not start: every file this output created is removed, and every file that
    // existed is left as it was.
    void abandon();

private:
    void release();

    std::string path_, what_, scope_;
    std::string target_;      // the file path_ names, links resolved
    WaveFormat format_;
    int64_t resolution_fs_;
    std::vector<WaveSignal> signals_;
    int fd_ = -1;             // the VCD's descriptor, or the FST path's (held for its lock)
    bool created_ = false;    // this output created the file at path_
    bool regular_ = false;    // target_ is a regular file (a VCD's emptied by begin())
    std::FILE *file_ = nullptr;  // a VCD's stream
    std::string temp_dir_;    // an FST's directory of its own, beside target_
    int dir_fd_ = -1;         // temp_dir_, held for its lock
    std::unique_ptr<WaveWriter> writer_;
    std::optional<CutBack> cut_;  // the writer's, once closed
    bool begun_ = false, closed_ = false;
};

}  // namespace simhost
