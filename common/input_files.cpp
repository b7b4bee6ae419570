#include "common/input_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace simhost {

std::string link_target(const std::string &path)
{
    namespace fs = std::filesystem;
    std::string p = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return p;
        std::error_code ec;
        const fs::path to = fs::read_symlink(p, ec);
        if (ec)
            return p;
        p = to.is_absolute() ? to.string() : (fs::path(p).parent_path() / to).string();
    }
    return path;  // a loop of links: opening it says so
}

bool same_output_file(const std::string &a, const std::string &b)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path pa = fs::absolute(a == "-" ? "/dev/stdout" : a, ec), pb = fs::absolute(b == "-" ? "/dev/stdout" : b, ec);
    if (fs::exists(pa, ec) && fs::exists(pb, ec))  // a device (/dev/null) takes any number of outputs
        return fs::equivalent(pa, pb, ec) && fs::is_regular_file(pa, ec);
    // A name not made yet may be a link to a file not made yet: compared by the file it names.
    std::error_code ec_a, ec_b;
    const fs::path ca = fs::weakly_canonical(fs::absolute(link_target(pa.string()), ec_a), ec_a),
                   cb = fs::weakly_canonical(fs::absolute(link_target(pb.string()), ec_b), ec_b);
    return !ec_a && !ec_b && ca == cb;
}

void check_distinct_outputs(const std::string &what, const std::string &path, const std::string &earlier_what,
                            const std::string &earlier_path)
{
    if (!same_output_file(path, earlier_path))
        return;
    const auto shown = [](const std::string &p) { return p == "-" ? std::string("standard output") : p; };
    throw OutputIsInputError(shown(path) + ": " + what + " would overwrite " + earlier_what + " " + shown(earlier_path) +
                             (path == earlier_path ? "" : " (the same file)"));
}

void OutputFiles::add(const std::string &what, const std::string &path)
{
    if (path == "-")
        inputs_.check_output_fd(what, STDOUT_FILENO, "standard output");
    else
        inputs_.check_output(what, path);
    for (const auto &[earlier_what, earlier_path] : added_)
        check_distinct_outputs(what, path, earlier_what, earlier_path);
    added_.emplace_back(what, path);
}

void InputFiles::add(const std::string &what, const std::string &path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        files_.push_back({what, path, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)});
}

void InputFiles::add_fd(const std::string &what, int fd, const std::string &name)
{
    struct stat st {};
    // A pipe or a terminal cannot be written over; only a file is at risk.
    if (::fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)))
        files_.push_back({what, name, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)});
}

void InputFiles::check_output(const std::string &what, const std::string &path) const
{
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        check(what, path, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino));
}

void InputFiles::check_output_fd(const std::string &what, int fd, const std::string &name) const
{
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        check(what, name, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino));
}

void InputFiles::check(const std::string &what, const std::string &name, uint64_t device, uint64_t inode) const
{
    for (const File &f : files_)
        if (f.device == device && f.inode == inode)
            throw OutputIsInputError(name + ": " + what + " would overwrite " + f.what + " " + f.name +
                                     (name == f.name ? "" : " (the same file)") +
                                     ": an output never overwrites an input");
}

}  // namespace simhost
