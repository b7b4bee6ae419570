#include "wave/wave_output.h"

#include <dirent.h>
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

// Opens the regular file or device `path` (O_CREAT added, see open_output) and, a regular file,
// locks it for this writer alone: a file another writer holds is refused. The lock is taken on
// the file the name holds once it is held: a run that finished meanwhile may have renamed its
// FST onto the name, and a lock on the file it replaced would guard nothing. -1 and errno on
// failure, EWOULDBLOCK for a file another writer holds; `st` is the file's status.
int open_locked(const std::string &path, int flags, bool &created, struct stat &st)
{
    for (int attempt = 0;; ++attempt) {
        const int fd = open_output(path, flags, created);
        if (fd < 0)
            return -1;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
            return fd;  // refused by the caller, or a device, which takes any number of writers
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            ::close(fd);
            errno = EWOULDBLOCK;
            return -1;
        }
        struct stat now {};
        if (attempt >= 8 || (::stat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino))
            return fd;
        ::close(fd);  // replaced since it was opened: again, on the file there now
    }
}

// The files the FST library and this output make in an FST's directory: the FST, the
// library's side files, and after the exchange the file that was at the path.
const char *const made_in_temp_dir[] = {"", ".hier", ".pak"};

// Whether `path` is one of the run's inputs.
bool is_input(const InputFiles &inputs, const std::string &path)
{
    try {
        inputs.check_output("", path);
        return false;
    } catch (const OutputIsInputError &) {
        return true;
    }
}

// Removes what SIGKILLed writers of the FST `name` left in `dir`: their directories
// (.NAME.XXXXXX) that no process holds locked any more. A directory whose owner still runs is
// locked; one that holds anything this writer would not have made, or an input of the run, is
// not ours and stays.
void remove_leftovers(const std::string &dir, const std::string &name, const InputFiles &inputs)
{
    DIR *d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d)
        return;
    const std::string prefix = "." + name + ".";
    while (const dirent *e = ::readdir(d)) {
        const std::string entry = e->d_name;
        if (entry.size() != prefix.size() + 6 || entry.compare(0, prefix.size(), prefix) != 0)
            continue;
        const int fd = ::openat(::dirfd(d), entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {};
        const fs::path leftover = fs::path(dir.empty() ? "." : dir) / entry;
        bool holds_input = false;
        for (const char *suffix : made_in_temp_dir)
            holds_input = holds_input || is_input(inputs, (leftover / (name + suffix)).string());
        if (!holds_input && ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            for (const char *suffix : made_in_temp_dir)
                ::unlinkat(fd, (name + suffix).c_str(), 0);
            ::unlinkat(::dirfd(d), entry.c_str(), AT_REMOVEDIR);  // fails if anything else is in it
        }
        ::close(fd);
    }
    ::closedir(d);
}

// Copies the finished file `from` into the device open at `fd`.
bool copy_to(const std::string &from, int fd)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    char buf[1 << 16];
    ssize_t n;
    bool ok = true;
    while (ok && (n = ::read(in, buf, sizeof buf)) != 0) {
        if (n < 0) {
            ok = errno == EINTR;
            continue;
        }
        for (ssize_t done = 0; ok && done < n;) {
            const ssize_t w = ::write(fd, buf + done, static_cast<size_t>(n - done));
            if (w > 0)
                done += w;
            else
                ok = w < 0 && errno == EINTR;
        }
    }
    const int error = errno;
    ::close(in);
    errno = error;
    return ok;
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

// Standard output may be cut back after a failed write when it is a regular file this run
// writes from where it stands: not appended to (its end is not where the VCD began), nor the
// file standard error writes (its lines would be cut with the VCD).
bool stdout_may_be_cut()
{
    struct stat out {}, err {};
    const int flags = ::fcntl(STDOUT_FILENO, F_GETFL);
    return ::fstat(STDOUT_FILENO, &out) == 0 && S_ISREG(out.st_mode) && flags >= 0 && (flags & O_APPEND) == 0 &&
           !(::fstat(STDERR_FILENO, &err) == 0 && err.st_dev == out.st_dev && err.st_ino == out.st_ino);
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
    // Through a symbolic link the file it names is written, and the link stays: a VCD is
    // written into that file, an FST renamed onto it in its own folder.
    target_ = link_target(path);
    // A VCD is written where it is; an FST's file is held open for its lock, and left as it is
    // until the finished FST takes its place.
    struct stat st {};
    fd_ = open_locked(target_, format == WaveFormat::vcd ? O_WRONLY : O_RDWR, created_, st);
    if (fd_ < 0) {
        if (errno == ENXIO)  // a FIFO nobody reads, made since it was looked at
            refuse_kind(path, what, "a FIFO");
        // One writer at a time: a file another run is writing is refused (an advisory lock,
        // held until close()).
        if (errno == EWOULDBLOCK)
            throw OutputError(path + ": " + what + " is being written by another process");
        throw OutputError(cannot + std::strerror(errno));
    }
    try {
        if (const char *kind = irregular_kind(st.st_mode))
            refuse_kind(path, what, kind);
        regular_ = S_ISREG(st.st_mode);
        // Writes block as usual; only the open did not.
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
        if (format == WaveFormat::vcd) {
            file_ = ::fdopen(fd_, "wb");
            if (!file_)
                throw OutputError(cannot + std::strerror(errno));
            return;
        }
        // The FST library replaces the file it writes and keeps a side file beside it (its
        // name and ".hier"), which it deletes: both go into a new directory of this output's
        // own, locked while it is in use, beside the file (a device's in the temporary
        // folder), and the finished file is exchanged with the one at the path. What killed
        // runs left there goes first: a killed run leaves its file at the path (the old one, or
        // the empty one it made for its lock), so a folder is searched only when there is one.
        const fs::path target(target_);
        const std::string name = target.filename().string();
        if (regular_ && !created_)
            remove_leftovers(target.parent_path().string(), name, inputs);
        const fs::path folder = regular_ ? target.parent_path() : fs::temp_directory_path();
        std::string pattern = (folder / ("." + name + ".XXXXXX")).string();
        if (!::mkdtemp(pattern.data()))
            throw OutputError(cannot + std::strerror(errno));
        temp_dir_ = pattern;
        dir_fd_ = ::open(temp_dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir_fd_ < 0 || ::flock(dir_fd_, LOCK_EX | LOCK_NB) != 0)
            throw OutputError(cannot + std::strerror(errno));
        writer_ = std::make_unique<FstWriter>((fs::path(temp_dir_) / name).string(), scope, resolution_fs, signals, path);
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
    // An FST's old file stays whole until the finished one replaces it (another hard link to
    // it keeps it). A VCD, written where it is, is emptied only now that every output of the
    // run could be opened.
    if (format_ == WaveFormat::fst)
        return;
    if (regular_ && !created_ && ::ftruncate(fd_, 0) != 0)
        throw WaveError(path_ + ": cannot write " + what_ + ": " + std::strerror(errno));
    auto vcd = std::make_unique<VcdWriter>(file_, scope_, resolution_fs_, signals_);
    if (path_ == "-" && stdout_may_be_cut())
        vcd->cut_back_through(STDOUT_FILENO);
    writer_ = std::move(vcd);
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
    // A file cut back after a failed write holds less than the run did.
    const std::optional<CutBack> cut = writer_ ? writer_->cut_back() : cut_;
    if (cut && !cut->valid)
        return "the " + name() + " is empty (not even its header could be written)";
    return "the " + name() + " is " + wave_holds(cut ? cut->step : last, resolution_fs);
}

bool WaveOutput::cut_back() const { return (writer_ ? writer_->cut_back() : cut_).has_value(); }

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
    cut_ = writer_ ? writer_->cut_back() : std::nullopt;
    writer_.reset();
    if (format_ == WaveFormat::vcd) {
        if (file_ && std::fclose(file_) != 0 && failure.empty())
            failure = (path_ == "-" ? std::string("standard output") : path_) + ": write error: " + std::strerror(errno);
        file_ = nullptr;
        fd_ = -1;  // closed with the stream
    } else {
        const fs::path written = fs::path(temp_dir_) / fs::path(target_).filename();
        if (failure.empty() && !(regular_ ? put_in_place(written.string(), target_) : copy_to(written.string(), fd_)))
            failure = path_ + ": cannot write " + what_ + ": " + std::strerror(errno);
        if (!failure.empty() && created_)
            ::unlink(target_.c_str());  // the empty file that held the lock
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
        ::unlink(target_.c_str());
    release();
}

void WaveOutput::release()
{
    if (!temp_dir_.empty()) {
        // This output's own directory and what the FST library makes in it (by name: short
        // of descriptors a directory cannot be listed).
        const std::string file = (fs::path(temp_dir_) / fs::path(target_).filename()).string();
        for (const char *suffix : made_in_temp_dir)
            ::unlink((file + suffix).c_str());
        std::error_code ec;
        if (::rmdir(temp_dir_.c_str()) != 0)
            fs::remove_all(temp_dir_, ec);
        temp_dir_.clear();
    }
    if (dir_fd_ >= 0)
        ::close(dir_fd_);  // its lock goes with it, after the directory
    dir_fd_ = -1;
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

}  // namespace simhost
