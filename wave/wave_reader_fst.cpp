// The FST read by the FST library in a child process. The library ends the process with exit()
// on some corrupted blocks, and trusts what it reads elsewhere (a damaged file can make it read
// or write out of bounds); in a child, such a fault is a WaveError naming where the file broke,
// and the caller's process goes on. The file is checked first (check_fst_layout), and the
// library is given a name in a private directory, so that whatever it makes beside the file
// (its unpacked hierarchy) lies there and a neighbour of the input ("NAME.fst.hier") is never
// taken for part of it. The child sends the signals back through a pipe.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstapi.h>

#include "common/manifest.h"
#include "wave/wave_reader.h"
#include "wave/wave_reader_detail.h"
#include "wave/wave_writer.h"

#if defined(__SANITIZE_ADDRESS__)
#define SIMHOST_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SIMHOST_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef SIMHOST_ADDRESS_SANITIZER
#include <sanitizer/common_interface_defs.h>
#endif

namespace simhost {

namespace {

using wave_detail::FstLayout;

// ---- What the child leaves for the parent when it stops. ----

// A page shared with the child (MAP_SHARED): where the library was in the file when it ended
// the process or crashed.
struct ChildState {
    dev_t dev;
    ino_t ino;                 // the FST the library reads
    int own_fd;                // the parent's descriptor of the same file (not the library's)
    volatile int64_t offset;   // the library's position in the file, or -1
    volatile int library_exit; // 1 if the library called exit()
    volatile int stage;        // what the library does: one of `stages`
};
enum Stage { opening, hierarchy, changes, closing };
const char *const stages[] = {"opening it", "reading its hierarchy", "reading its changes", "closing it"};
ChildState *child_state = nullptr;

// The library's descriptor of the FST and its position there (async-signal-safe calls only).
void note_position()
{
    for (int fd = 3; fd < 1024; ++fd) {
        struct stat st;
        if (fd == child_state->own_fd || fstat(fd, &st) != 0 || st.st_dev != child_state->dev ||
            st.st_ino != child_state->ino)
            continue;
        const off_t at = lseek(fd, 0, SEEK_CUR);
        if (at >= 0)
            child_state->offset = at;
    }
}

void on_fault(int sig)
{
    note_position();
    std::signal(sig, SIG_DFL);
    raise(sig);
}

void on_library_exit(int status, void *)
{
    note_position();
    child_state->library_exit = 1;
    _exit(status == 0 ? 1 : status);
}

// ---- The pipe between them. ----
//
// The child sends the signals chosen (each its name and whether it is real), then which of
// them each handle of the file feeds, then the changes as the library gives them: a time
// ('T', when it moves on), a std_ulogic code or a real's bits for a handle ('C', 'D'), and at
// the end '.'; or at any point 'E' and a WaveError's text. The parent keeps the signals' changes
// as they come, while the child is still decoding.
constexpr char tag_time = 'T', tag_code = 'C', tag_real = 'D', tag_error = 'E', tag_end = '.';
// Most signals and feeds a message may declare: far beyond a real file's, below what would
// exhaust the parent.
constexpr uint32_t max_declared = uint32_t{1} << 26;

// Buffered writes to the pipe; a failed write (the parent gone) ends the child.
class Sender {
public:
    explicit Sender(int fd) : fd_(fd) {}
    template <class T>
    void put(const T &v)
    {
        if (used_ + sizeof v > sizeof buf_)
            flush();
        std::memcpy(buf_ + used_, &v, sizeof v);
        used_ += sizeof v;
    }
    void put_text(const std::string &s)
    {
        put(static_cast<uint32_t>(s.size()));
        for (size_t at = 0; at < s.size();) {
            if (used_ == sizeof buf_)
                flush();
            const size_t n = std::min(s.size() - at, sizeof buf_ - used_);
            std::memcpy(buf_ + used_, s.data() + at, n);
            used_ += n;
            at += n;
        }
    }
    void flush()
    {
        for (size_t done = 0; done < used_;) {
            const ssize_t w = write(fd_, buf_ + done, used_ - done);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                _exit(3);
            done += static_cast<size_t>(w);
        }
        used_ = 0;
    }

private:
    int fd_;
    size_t used_ = 0;
    char buf_[1 << 16];
};

// Buffered reads from the pipe; false at its end first.
class Receiver {
public:
    explicit Receiver(int fd) : fd_(fd) {}
    template <class T>
    bool get(T &v)
    {
        if (end_ - at_ < sizeof v && !fill(sizeof v))
            return false;
        std::memcpy(&v, buf_.data() + at_, sizeof v);
        at_ += sizeof v;
        return true;
    }
    bool get_text(std::string &s, uint32_t most)
    {
        uint32_t n;
        if (!get(n) || n > most)
            return false;
        s.clear();
        while (s.size() < n) {
            if (at_ == end_ && !fill(1))
                return false;
            const size_t k = std::min<size_t>(n - s.size(), end_ - at_);
            s.append(buf_.data() + at_, k);
            at_ += k;
        }
        return true;
    }

private:
    // At least `n` bytes unread in the buffer.
    bool fill(size_t n)
    {
        std::memmove(buf_.data(), buf_.data() + at_, end_ - at_);
        end_ -= at_;
        at_ = 0;
        while (end_ < n) {
            const ssize_t r = read(fd_, buf_.data() + end_, buf_.size() - end_);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                return false;
            end_ += static_cast<size_t>(r);
        }
        return true;
    }
    int fd_;
    std::vector<char> buf_ = std::vector<char>(1 << 20);
    size_t at_ = 0, end_ = 0;
};

// The child's message into `out` or `error`; false if it is not whole or not well formed.
bool receive(int fd, WaveContents &out, std::string &error)
{
    Receiver in(fd);
    char tag;
    uint32_t count;
    if (!in.get(tag))
        return false;
    if (tag == tag_error)
        return in.get_text(error, 1 << 16);
    if (tag != 'S' || !in.get(count) || count > max_declared)
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        SignalChanges s;
        uint8_t real;
        if (!in.get_text(s.name, 1 << 20) || !in.get(real))
            return false;
        s.real = real != 0;
        out.signals.push_back(std::move(s));
    }
    // The feeds: for each handle (up to the largest), how many signals and which.
    uint32_t handles;
    if (!in.get(tag) || tag != 'F' || !in.get(handles) || handles > max_declared)
        return false;
    std::vector<std::vector<uint32_t>> feeds(handles);
    for (uint32_t h = 0; h < handles; ++h) {
        uint32_t n, slot;
        if (!in.get(n) || n > count)
            return false;
        for (uint32_t j = 0; j < n; ++j) {
            if (!in.get(slot) || slot >= count)
                return false;
            feeds[h].push_back(slot);
        }
    }
    int64_t now = 0;
    for (;;) {
        uint32_t h;
        if (!in.get(tag))
            return false;
        if (tag == tag_time) {
            int64_t t;
            if (!in.get(t) || t < now)
                return false;
            now = t;
        } else if (tag == tag_code || tag == tag_real) {
            uint8_t code = 0;
            uint64_t bits = 0;
            if (!in.get(h) || h >= handles || !(tag == tag_code ? in.get(code) : in.get(bits)))
                return false;
            if (tag == tag_code)
                bits = code;
            for (const uint32_t i : feeds[h]) {
                SignalChanges &sig = out.signals[i];
                if (sig.real != (tag == tag_real))
                    return false;
                sig.append(now, bits);
            }
        } else if (tag == tag_error) {
            out.signals.clear();
            return in.get_text(error, 1 << 16);
        } else {
            return tag == tag_end;
        }
    }
}

// ---- The library's reading, in the child. ----

void library_read(const std::string &name, const std::string &path, const FstLayout &layout,
                  const std::optional<std::vector<std::string>> &select, Sender &out)
{
    // The time unit is 10^exponent seconds: femtoseconds are 10^-15.
    const int exponent = layout.timescale;
    if (exponent < -15 || exponent > 2)
        throw WaveError(path + ": FST time unit 1e" + std::to_string(exponent) + " s is not a power of ten from fs to 100 s");
    int64_t scale = 1;
    for (int e = exponent; e > -15; --e)
        scale *= 10;
    if (layout.end_time > static_cast<uint64_t>(std::numeric_limits<int64_t>::max() / scale))
        throw WaveError(path + ": FST end time beyond 64 bits of femtoseconds");
    void *r = fstReaderOpen(name.c_str());
    if (!r)
        throw WaveError(path + ": not a VCD or FST file (the FST library cannot open it)");
    const std::unique_ptr<void, void (*)(void *)> reader(r, fstReaderClose);

    std::vector<wave_detail::FileVar> vars;
    std::vector<fstHandle> handles;
    std::vector<std::string> scope;
    child_state->stage = hierarchy;
    while (const fstHier *h = fstReaderIterateHier(r)) {
        if (h->htyp == FST_HT_SCOPE) {
            scope.emplace_back(h->u.scope.name, h->u.scope.name_length);
        } else if (h->htyp == FST_HT_UPSCOPE) {
            if (!scope.empty())
                scope.pop_back();
        } else if (h->htyp == FST_HT_VAR) {
            wave_detail::FileVar v;
            const unsigned t = h->u.var.typ;
            v.real = t == FST_VT_VCD_REAL || t == FST_VT_VCD_REAL_PARAMETER || t == FST_VT_VCD_REALTIME ||
                     t == FST_VT_SV_SHORTREAL;
            v.width = v.real ? 1 : h->u.var.length;
            if (h->u.var.typ == FST_VT_GEN_STRING)
                v.width = 0xffffffff;  // text: not read
            for (const std::string &s : scope)
                v.scope += (v.scope.empty() ? "" : ".") + s;
            v.name.assign(h->u.var.name, h->u.var.name_length);
            v.id = std::to_string(h->u.var.handle);
            vars.push_back(std::move(v));
            handles.push_back(h->u.var.handle);
        }
    }
    WaveContents chosen;
    const std::vector<int32_t> slot = wave_detail::choose_signals(path, vars, select, chosen);
    const uint64_t maxhandle = fstReaderGetMaxHandle(r);
    if (chosen.signals.size() > max_declared || maxhandle >= max_declared)
        throw WaveError(path + ": FST with more than " + std::to_string(max_declared) + " signals");
    struct Sink {
        std::vector<std::vector<uint32_t>> feeds;  // by handle
        std::vector<char> real;                    // by handle: whether its signals are real
        const WaveContents &chosen;
        Sender &out;
        int64_t scale;
        uint64_t last, end;
        bool started;
        std::string error;
    } sink{std::vector<std::vector<uint32_t>>(maxhandle + 1), std::vector<char>(maxhandle + 1), chosen, out, scale, 0,
           layout.end_time, false, {}};
    fstReaderClrFacProcessMaskAll(r);
    for (size_t i = 0; i < vars.size(); ++i)
        if (slot[i] >= 0 && handles[i] < sink.feeds.size()) {
            std::vector<uint32_t> &f = sink.feeds[handles[i]];
            const bool real = chosen.signals[static_cast<size_t>(slot[i])].real;
            // One handle feeds either reals or std_ulogic signals.
            if (!f.empty() && sink.real[handles[i]] != real)
                throw WaveError(path + ": FST damaged: " + excerpt(chosen.signals[static_cast<size_t>(slot[i])].name) +
                                " shares its handle with a signal of another kind");
            sink.real[handles[i]] = real;
            f.push_back(static_cast<uint32_t>(slot[i]));
            fstReaderSetFacProcessMask(r, handles[i]);
        }
    out.put('S');
    out.put(static_cast<uint32_t>(chosen.signals.size()));
    for (const SignalChanges &s : chosen.signals) {
        out.put_text(s.name);
        out.put(static_cast<uint8_t>(s.real));
    }
    out.put('F');
    out.put(static_cast<uint32_t>(sink.feeds.size()));
    for (const std::vector<uint32_t> &f : sink.feeds) {
        out.put(static_cast<uint32_t>(f.size()));
        for (uint32_t i : f)
            out.put(i);
    }
    fstReaderIterBlocksSetNativeDoublesOnCallback(r, 1);
    child_state->stage = changes;
    fstReaderIterBlocks(
        r,
        [](void *user, uint64_t time, fstHandle h, const unsigned char *value) {
            Sink &s = *static_cast<Sink *>(user);
            if (!s.error.empty() || h >= s.feeds.size() || s.feeds[h].empty())
                return;
            if (time != s.last || !s.started) {
                if (time < s.last || time > s.end) {
                    s.error = "FST damaged: time " + std::to_string(time) + (time < s.last ? " before " : " after ") +
                              std::to_string(time < s.last ? s.last : s.end);
                    return;
                }
                s.started = true;
                s.last = time;
                s.out.put(tag_time);
                s.out.put(static_cast<int64_t>(time) * s.scale);
            }
            if (s.real[h]) {
                uint64_t bits;
                std::memcpy(&bits, value, sizeof bits);
                s.out.put(tag_real);
                s.out.put(static_cast<uint32_t>(h));
                s.out.put(bits);
            } else if (const int32_t code = wave_detail::value_code(static_cast<char>(value[0])); code >= 0) {
                s.out.put(tag_code);
                s.out.put(static_cast<uint32_t>(h));
                s.out.put(static_cast<uint8_t>(code));
            } else {
                s.error = "bad value " + in_quotes(std::string(1, static_cast<char>(value[0]))) + " for " +
                          s.chosen.signals[s.feeds[h].front()].name;
            }
        },
        &sink, nullptr);
    child_state->stage = closing;
    if (!sink.error.empty())
        throw WaveError(path + ": " + sink.error);
    out.put(tag_end);
    out.flush();
}

[[noreturn]] void child_main(const std::string &name, const std::string &path, const FstLayout &layout,
                             const std::optional<std::vector<std::string>> &select, int out, int err,
                             uint64_t file_bytes)
{
    dup2(err, 2);
    // Dies with the parent; leaves no core.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    // Processor time: what a file that the checks let through could make the library loop
    // in ends (SIGXCPU). 5 s and 1 s a MiB: a real file reads at well over 100 MiB a second.
    const rlim_t seconds = static_cast<rlim_t>(5 + (file_bytes >> 20));
    rlimit cpu{seconds, seconds + 1};
    setrlimit(RLIMIT_CPU, &cpu);
#ifdef SIMHOST_ADDRESS_SANITIZER
    // A sanitizer's report ends the child alone: the parent's callback (a fuzzer saving its
    // input as a crash) is not the child's.
    __sanitizer_set_death_callback(nullptr);
#else
    // The memory the library may take: the process's as it is, and a share that grows with the
    // file (its blocks unpacked, and the changes they hold). A crafted length that asks for
    // more fails its allocation here, not on the machine.
    if (std::FILE *statm = std::fopen("/proc/self/statm", "r")) {
        unsigned long long pages = 0;
        if (std::fscanf(statm, "%llu", &pages) == 1) {
            const uint64_t budget = (uint64_t{1} << 30) + std::min<uint64_t>(file_bytes, uint64_t{1} << 32) * 256;
            const uint64_t limit = pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) + budget;
            // Beyond what rlim_t holds (a 32-bit process), the address space is its own bound.
            if (limit < static_cast<uint64_t>(std::numeric_limits<rlim_t>::max())) {
                rlimit as{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
                setrlimit(RLIMIT_AS, &as);
            }
        }
        std::fclose(statm);
    }
#endif
    struct sigaction sa{};
    sa.sa_handler = on_fault;
    sa.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (int sig : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL})
        sigaction(sig, &sa, nullptr);
    on_exit(on_library_exit, nullptr);
    Sender sender(out);
    try {
        library_read(name, path, layout, select, sender);
    } catch (const std::exception &e) {
        const bool ours = dynamic_cast<const WaveError *>(&e) != nullptr;
        sender.put(tag_error);
        sender.put_text(ours ? std::string(e.what()) : path + ": cannot read: " + e.what());
        sender.flush();
    }
    _exit(0);
}

// ---- The parent's side. ----

struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd() { reset(); }
    void reset()
    {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
};

// A directory of our own under $TMPDIR (or /tmp), removed with what it holds. Its "lock" file
// is locked (flock) while it is in use, by the reader and its child: a directory whose lock
// can be taken was left by a reader that was killed, and the next read removes it.
class PrivateDir {
public:
    explicit PrivateDir(const std::string &path)
    {
        const char *tmp = std::getenv("TMPDIR");
        const std::string parent = tmp && *tmp ? tmp : "/tmp";
        remove_leftovers(parent);
        std::string pattern = parent + "/" + prefix + "XXXXXX";
        if (!mkdtemp(pattern.data()))
            throw WaveError(path + ": cannot make a temporary directory in " + parent + ": " + std::strerror(errno));
        path_ = pattern;
        lock_ = open((path_ + "/lock").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (lock_ < 0 || flock(lock_, LOCK_EX | LOCK_NB) != 0) {
            const int e = errno;
            remove();
            throw WaveError(path + ": cannot lock a temporary directory in " + parent + ": " + std::strerror(e));
        }
    }
    PrivateDir(const PrivateDir &) = delete;
    PrivateDir &operator=(const PrivateDir &) = delete;
    ~PrivateDir() { remove(); }
    const std::string &path() const { return path_; }

private:
    static constexpr const char *prefix = "simhost-read-";

    void remove()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
        if (lock_ >= 0)
            close(lock_);
    }

    // Directories of ours whose lock no reader holds.
    static void remove_leftovers(const std::string &parent)
    {
        std::error_code ec;
        for (std::filesystem::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name.rfind(prefix, 0) != 0 || name.size() != std::strlen(prefix) + 6)
                continue;
            struct stat st;
            // A minute old at least: one just made may not hold its lock yet.
            if (lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
                st.st_mtime > std::time(nullptr) - 60)
                continue;
            const int fd = open((it->path() / "lock").c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
            if (fd < 0)
                continue;  // being made, or not ours
            if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
                std::error_code ignored;
                std::filesystem::remove_all(it->path(), ignored);
            }
            close(fd);
        }
    }

    std::string path_;
    int lock_ = -1;
};

// The first line the child wrote on its standard error (the library's message), printable.
std::string first_line(int fd)
{
    char buf[512];
    const ssize_t n = pread(fd, buf, sizeof buf, 0);
    if (n <= 0)
        return "";
    std::string line(buf, static_cast<size_t>(n));
    line = line.substr(0, line.find('\n'));
    if (const size_t bar = line.find("| "); bar != std::string::npos && bar < 12)
        line = line.substr(bar + 2);  // the library's prefix
    if (line.size() > 120)
        line = line.substr(0, 120) + "...";
    return printable_text(line);
}

}  // namespace

WaveContents read_fst(const std::string &path, const std::optional<std::vector<std::string>> &select)
{
    const Fd in(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.fd < 0)
        throw WaveError(path + ": cannot open: " + std::strerror(errno));
    const PrivateDir dir(path);
    // The library reads the FST through a name of ours: the file opened here (a link to its
    // descriptor), or the unpacked content of a gzip-wrapped one.
    int fst = in.fd;
    std::string name = dir.path() + "/wave.fst";
    Fd unpacked;
    const bool wrapped = wave_detail::fst_wrapped(in.fd);
    if (wrapped) {
        unpacked.fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (unpacked.fd < 0)
            throw WaveError(path + ": cannot unpack into " + name + ": " + std::strerror(errno));
        wave_detail::unwrap_fst(in.fd, path, unpacked.fd);
        fst = unpacked.fd;
    } else {
        const std::string link = "/proc/self/fd/" + std::to_string(in.fd);
        std::error_code ec;
        const std::string target = access(link.c_str(), R_OK) == 0 ? link : std::filesystem::absolute(path, ec).string();
        if (symlink(target.c_str(), name.c_str()) != 0)
            throw WaveError(path + ": cannot link it from " + dir.path() + ": " + std::strerror(errno));
    }
    const FstLayout layout = wave_detail::check_fst_layout(fst, path, wrapped ? " of the unpacked FST" : "");
    struct stat st;
    if (fstat(fst, &st) != 0)
        throw WaveError(path + ": cannot read: " + std::strerror(errno));

    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        throw WaveError(path + ": cannot read: no pipe: " + std::strerror(errno));
    Fd from_child(ends[0]), to_parent(ends[1]);
    fcntl(to_parent.fd, F_SETPIPE_SZ, 1 << 20);  // fewer, larger writes; a smaller pipe also works
    const Fd err(memfd_create("simhost-fst-messages", MFD_CLOEXEC));
    void *shared = mmap(nullptr, sizeof(ChildState), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (err.fd < 0 || shared == MAP_FAILED) {
        if (shared != MAP_FAILED)
            munmap(shared, sizeof(ChildState));
        throw WaveError(path + ": cannot read: " + std::strerror(errno));
    }
    const std::unique_ptr<void, void (*)(void *)> unmap(shared, [](void *p) { munmap(p, sizeof(ChildState)); });
    auto *state = new (shared) ChildState{st.st_dev, st.st_ino, fst, -1, 0, opening};

    const pid_t pid = fork();
    if (pid < 0)
        throw WaveError(path + ": cannot read: no child process: " + std::strerror(errno));
    if (pid == 0) {
        child_state = state;
        child_main(name, path, layout, select, to_parent.fd, err.fd, static_cast<uint64_t>(st.st_size));
    }
    to_parent.reset();
    WaveContents out;
    std::string error;
    const bool whole = receive(from_child.fd, out, error);
    from_child.reset();  // a child still writing stops (SIGPIPE)
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (whole && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        if (!error.empty())
            throw WaveError(error);
        return out;
    }
    // Where it broke: the block holding the library's position, and its message or signal.
    const std::string where = state->offset >= 0
                                  ? " in " + wave_detail::fst_block_at(layout, static_cast<uint64_t>(state->offset - 1), state->stage == changes) +
                                        (wrapped ? " of the unpacked FST" : "")
                                  : "";
    std::string why = std::string(" while ") + stages[std::min(std::max(static_cast<int>(state->stage), 0), 3)];
    if (WIFSIGNALED(status) && (WTERMSIG(status) == SIGXCPU || WTERMSIG(status) == SIGKILL)) {
        why = "the FST library was stopped" + why + ", after the processor time it may take";
    } else if (WIFSIGNALED(status)) {
        why = "the FST library crashed" + why + ": " + strsignal(WTERMSIG(status));
    } else {
        // The library's exit() and its message, or the reader's process ended otherwise (a
        // sanitizer's report, a message cut off).
        const std::string said = first_line(err.fd);
        why = (state->library_exit ? "the FST library gave up" + why
                                   : "the FST reader's process ended" + why + " with status " +
                                         std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1)) +
              (said.empty() ? "" : ": " + said);
    }
    throw WaveError(path + ": FST damaged" + where + " (" + why + ")");
}

}  // namespace simhost
