// The files a run reads, known by device and inode, so that no output is ever opened over one
// of them: not by its own name, a hard link, a symbolic link or standard input.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace simhost {

// An output names an input; what() is one line naming both.
class OutputIsInputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The file `path` names: `path` itself, or the end of its chain of symbolic links (a relative
// link read from the link's folder), which need not exist. Outputs write that file and leave
// the links as they are.
std::string link_target(const std::string &path);

// Whether two output paths ("-": standard output) name one file, where one output would write
// over the other: by device and inode when both exist (a device such as /dev/null excepted),
// else by their paths, links resolved (a link to a file not made yet names that file).
bool same_output_file(const std::string &a, const std::string &b);

// Throws OutputIsInputError if the output `path` would write over the output `earlier_path`
// (same_output_file): "<path>: <what> would overwrite <earlier_what> <earlier_path>", "-" shown
// as standard output.
void check_distinct_outputs(const std::string &what, const std::string &path, const std::string &earlier_what,
                            const std::string &earlier_path);

class InputFiles {
public:
    // `what` names the input in messages ("the stimulus"). Links are resolved; a path that
    // cannot be examined is left out (opening it reports the fault).
    void add(const std::string &what, const std::string &path);
    // An input read through an open descriptor (standard input), `name` as messages show it.
    void add_fd(const std::string &what, int fd, const std::string &name);

    // Throws OutputIsInputError if writing `path` (links resolved) would write one of the
    // inputs; a path that does not exist yet is fine. `what` names the output ("the VCD").
    void check_output(const std::string &what, const std::string &path) const;
    // The same for an output written through an open descriptor (standard output).
    void check_output_fd(const std::string &what, int fd, const std::string &name) const;

private:
    struct File {
        std::string what, name;
        uint64_t device, inode;
    };
    void check(const std::string &what, const std::string &name, uint64_t device, uint64_t inode) const;
    std::vector<File> files_;
};

// The outputs of one run, each checked as it is added: against the run's inputs, and against
// the outputs added before it.
class OutputFiles {
public:
    explicit OutputFiles(const InputFiles &inputs) : inputs_(inputs) {}
    // `path` "-" is standard output; `what` names the output ("the VCD"). Throws
    // OutputIsInputError naming both files.
    void add(const std::string &what, const std::string &path);

private:
    const InputFiles &inputs_;
    std::vector<std::pair<std::string, std::string>> added_;  // what, path
};

}  // namespace simhost
