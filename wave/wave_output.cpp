#include "wave/wave_output.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/sim_time.h"
#include "wave/fst_writer.h"
#include "wave/vcd_writer.h"

namespace simhost {

namespace fs = std::filesystem;

namespace {

// What a file that is not regular is, for messages; nullptr for a regular file or a character
// device, which an output may be.
const char *irregular_kind(mode_t mode)
{
    if (S_ISREG(mode) || S_ISCHR(mode))
        return nullptr;
    return S_ISFIFO(mode) ? "a FIFO" : S_ISDIR(mode) ? "a directory" : S_ISSOCK(mode) ? "a socket" : "not a regular file";
}

[[noreturn]] void refuse_kind(const std::string &path, const std::string &what, const char *kind)
{
    throw OutputError(path + ": " + what + " would go to " + kind +
                      ": an output is a regular file, a device such as /dev/null, or standard output (-)");
}

// Opens `path` with `flags` (O_CREAT added): the descriptor and whether this call created
// the file, which then did not exist before; -1 and errno on failure. Never blocks: a FIFO
// nobody reads is not waited for.
int open_output(const std::string &path, int flags, bool &created)
{
    flags |= O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    created = false;
    int fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) {
        created = true;
        return fd;
    }
    if (errno != EEXIST)
        return -1;
    fd = ::open(path.c_str(), flags);
    if (fd < 0 && errno == ENOENT) {  // a symbolic link to no file: its target is made
        fd = ::open(path.c_str(), flags | O_CREAT, 0666);
        created = fd >= 0;
    }
    return fd;
}

// Moves the finished file `from` onto `to`. The two are exchanged and the old one (the empty
// file that held the lock) then removed with the directory: replacing a file by rename makes
// some file systems (ext4's auto_da_alloc) write the new file out at once, which a new file
// does not. A plain rename where an exchange is not supported.
bool put_in_place(const std::string &from, const std::string &to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0)
        return true;
    return (errno == EINVAL || errno == ENOSYS || errno == ENOENT) && ::rename(from.c_str(), to.c_str()) == 0;
}

// ---- Standard output as a waveform's stream. ----
//
// A reader that takes nothing (a pipe nobody reads) blocks a write to standard output for
// good. After stop_output_writes() a write waits at most `reader_wait_ms` for the reader to
// take more, then gives up (EINTR): a write blocked when the stop came is woken by
// `interrupt_signal`, sent to the writing thread alone (its handler does nothing, without
// SA_RESTART, so that the write returns).
constexpr int interrupt_signal = SIGURG;
constexpr int reader_wait_ms = 1000;
std::atomic<bool> stopping{false};
std::atomic<bool> in_write{false};
std::atomic<pthread_t> writing_thread{};

extern "C" void on_interrupt_signal(int) {}

bool reader_takes_more()
{
    pollfd p{STDOUT_FILENO, POLLOUT, 0};
    int n;
    while ((n = ::poll(&p, 1, reader_wait_ms)) < 0 && errno == EINTR) {
    }
    return n > 0;
}

ssize_t write_stdout(void *, const char *buf, size_t size)
{
    writing_thread.store(pthread_self());
    in_write.store(true);
    size_t done = 0;
    while (done < size) {
        if (stopping.load() && !reader_takes_more()) {
            errno = EINTR;
            break;
        }
        const ssize_t n = ::write(STDOUT_FILENO, buf + done, size - done);
        if (n > 0)
            done += static_cast<size_t>(n);
        else if (n == 0 || errno != EINTR)
            break;
    }
    in_write.store(false);
    return static_cast<ssize_t>(done);  // short: the stream's error, errno saying why
}

// Standard output for a VCD: a stream of its own over descriptor 1, which closing leaves open.
std::FILE *stdout_stream()
{
    static const bool installed = [] {
        struct sigaction sa {};
        sa.sa_handler = on_interrupt_signal;
        sigemptyset(&sa.sa_mask);
        return ::sigaction(interrupt_signal, &sa, nullptr) == 0;
    }();
    (void)installed;
    const cookie_io_functions_t io{nullptr, write_stdout, nullptr, [](void *) { return 0; }};
    return ::fopencookie(nullptr, "w", io);
}

}  // namespace

void stop_output_writes() noexcept
{
    stopping.store(true);
    if (in_write.load())
        ::pthread_kill(writing_thread.load(), interrupt_signal);
}

std::optional<WaveFormat> wave_format_of(const std::string &path)
{
    std::string e = fs::path(path).extension().string();
    for (char &c : e)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (e == ".vcd")
        return WaveFormat::vcd;
    if (e == ".fst")
        return WaveFormat::fst;
    return std::nullopt;
}

const char *format_name(WaveFormat format) { return format == WaveFormat::fst ? "FST" : "VCD"; }

std::string wave_holds(std::optional<int64_t> last, int64_t resolution_fs)
{
    return last ? "complete up to " + format_steps(*last, resolution_fs) : std::string("holding no time step");
}

void refuse_irregular_output(const std::string &path, const std::string &what)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        if (const char *kind = irregular_kind(st.st_mode))
            refuse_kind(path, what, kind);
}

WaveOutput::WaveOutput(const std::string &path, WaveFormat format, const std::string &what, const InputFiles &inputs,
                       const std::string &scope, int64_t resolution_fs, const std::vector<WaveSignal> &signals)
    : path_(path), what_(what), scope_(scope), format_(format), resolution_fs_(resolution_fs), signals_(signals)
{
    if (path == "-") {
        if (format == WaveFormat::fst)
            throw OutputError("an FST cannot go to standard output");
        inputs.check_output_fd(what, STDOUT_FILENO, "standard output");
        file_ = stdout_stream();
        if (!file_)
            throw WaveError("standard output: cannot write " + what + ": " + std::strerror(errno));
        return;
    }
    inputs.check_output(what, path);
    refuse_irregular_output(path, what);
    const std::string cannot = path + ": cannot write " + what + ": ";
    // A VCD is written where it is; an FST's path is held open for its lock and emptied when
    // the run begins.
    fd_ = open_output(path, format == WaveFormat::vcd ? O_WRONLY : O_RDWR, created_);
    if (fd_ < 0) {
        if (errno == ENXIO)  // a FIFO nobody reads, made since it was looked at
            refuse_kind(path, what, "a FIFO");
        throw OutputError(cannot + std::strerror(errno));
    }
    try {
        struct stat st {};
        if (::fstat(fd_, &st) != 0)
            throw OutputError(cannot + std::strerror(errno));
        if (const char *kind = irregular_kind(st.st_mode))
            refuse_kind(path, what, kind);
        regular_ = S_ISREG(st.st_mode);
        // Writes block as usual; only the open did not.
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
        // One writer at a time: a file another run is writing is refused (an advisory lock,
        // held until close()). A device takes any number.
        if (regular_ && ::flock(fd_, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
            throw OutputError(path + ": " + what + " is being written by another process");
        if (format == WaveFormat::vcd) {
            file_ = ::fdopen(fd_, "wb");
            if (!file_)
                throw OutputError(cannot + std::strerror(errno));
            return;
        }
        // The FST library replaces the file it writes and keeps a side file beside it (its
        // name and ".hier"), which it deletes: both go into a new directory of this output's
        // own, and the finished file is renamed onto the path.
        const fs::path target(path);
        std::string pattern = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
        if (!::mkdtemp(pattern.data()))
            throw OutputError(cannot + std::strerror(errno));
        temp_dir_ = pattern;
        writer_ = std::make_unique<FstWriter>((fs::path(temp_dir_) / target.filename()).string(), scope, resolution_fs,
                                              signals, path);
    } catch (...) {
        abandon();
        throw;
    }
}

WaveOutput::~WaveOutput()
{
    if (closed_)
        return;
    if (!begun_) {
        abandon();
        return;
    }
    try {
        close();
    } catch (const WaveError &) {
        // close() was called first wherever its failure can be reported.
    }
}

void WaveOutput::begin()
{
    if (begun_ || closed_)
        throw std::logic_error("WaveOutput: begun twice or after close");
    begun_ = true;
    // The file is emptied only now that every output of the run could be opened. (An old FST
    // kept whole until the new one replaces it would be written back to the disk meanwhile.)
    if (regular_ && !created_ && ::ftruncate(fd_, 0) != 0)
        throw WaveError(path_ + ": cannot write " + what_ + ": " + std::strerror(errno));
    if (format_ == WaveFormat::fst)
        return;
    writer_ = std::make_unique<VcdWriter>(file_, scope_, resolution_fs_, signals_);
}

WaveWriter &WaveOutput::writer()
{
    if (!writer_ || !begun_)
        throw std::logic_error("WaveOutput: no writer before begin()");
    return *writer_;
}

std::string WaveOutput::name() const
{
    return std::string(format_name(format_)) + " " + (path_ == "-" ? "on stdout" : path_);
}

std::string WaveOutput::holds(std::optional<int64_t> last, int64_t resolution_fs) const
{
    return "the " + name() + " is " + wave_holds(last, resolution_fs);
}

void WaveOutput::close()
{
    if (closed_)
        return;
    if (!begun_) {
        abandon();
        return;
    }
    closed_ = true;
    std::string failure;
    try {
        if (writer_)
            writer_->flush();
    } catch (const WaveError &e) {
        failure = e.what();
    }
    writer_.reset();
    if (format_ == WaveFormat::vcd) {
        if (file_ && std::fclose(file_) != 0 && failure.empty())
            failure = (path_ == "-" ? std::string("standard output") : path_) + ": write error: " + std::strerror(errno);
        file_ = nullptr;
        fd_ = -1;  // closed with the stream
    } else {
        const fs::path written = fs::path(temp_dir_) / fs::path(path_).filename();
        if (failure.empty() && !put_in_place(written.string(), path_))
            failure = path_ + ": cannot write " + what_ + ": " + std::strerror(errno);
        if (!failure.empty() && created_)
            ::unlink(path_.c_str());  // the empty file that held the lock
    }
    release();
    if (!failure.empty())
        throw WaveError(failure);
}

void WaveOutput::abandon()
{
    if (closed_)
        return;
    closed_ = true;
    writer_.reset();
    if (file_) {
        std::fclose(file_);  // nothing was written through it
        fd_ = -1;
    }
    file_ = nullptr;
    if (created_)
        ::unlink(path_.c_str());
    release();
}

void WaveOutput::release()
{
    if (!temp_dir_.empty()) {
        // This output's own directory and what the FST library makes in it (by name: short
        // of descriptors a directory cannot be listed).
        const std::string file = (fs::path(temp_dir_) / fs::path(path_).filename()).string();
        for (const std::string &made : {file, file + ".hier", file + ".pak"})
            ::unlink(made.c_str());
        std::error_code ec;
        if (::rmdir(temp_dir_.c_str()) != 0)
            fs::remove_all(temp_dir_, ec);
        temp_dir_.clear();
    }
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

}  // namespace simhost
