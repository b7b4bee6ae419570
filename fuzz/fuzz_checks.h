// Properties the fuzz targets check on every input, shared with the regression tests that run
// the saved inputs through the same checks in every build.
//
// Each check feeds one input to a parser. A parser may reject the input only with its own
// error type and a one-line message that names the source; whatever it accepts must satisfy
// the properties below. A violated property calls fuzz_check_failed(), which prints and aborts;
// any other exception escapes to the caller.
#pragma once

#include <string_view>

namespace fuzzcheck {

[[noreturn]] void fuzz_check_failed(const char *check, const char *what, std::string_view detail);

// simhost::parse_manifest on the whole input.
void check_manifest(std::string_view input);

// simhost::StimulusReader on the input as the text of a stimulus file, read to its end at two
// resolutions (1 fs and 1 ps).
void check_stimulus(std::string_view input);

// The binary stimulus reader on the input as the records of a binary stimulus behind a sound
// header (over the signals of check_stimulus): its first byte picks the header's time unit, its
// second whether the header's record count is the records', one less or one more; read to
// its end at 1 fs and 1 ps with check_stimulus's properties, and an accepted file's events are
// its records.
void check_stimulus_binary(std::string_view input);

// The whole host on the input as a stimulus: the pin-delay model library at
// PIN_DELAY_LIBRARY run by a Simulation as simhost runs it, every finished step written by the
// VCD writer (to /dev/null). A run ends in success, a stimulus error or a model fault (a
// transaction beyond the largest time); after a success every input holds the value of its
// last event.
void check_simulation(std::string_view input);

// A manifest held against the pin-delay model's elaboration: the input parsed as a manifest
// and, if it is one, the model elaborated by a Kernel with it, then run on a few events where
// the manifest gives the bodies what they read. Elaboration ends in success, a manifest error
// naming a process key or instance_phase, or a model fault; the run in success or a one-line fault.
void check_elaboration(std::string_view input);

// The VCD reader (VcdStream, which vcdcmp reads with) on the input as a file, its header and
// then every change: it rejects only with a WaveError, one line that names the file and quotes
// no more than an excerpt; the times it gives never go back, and every change names a declared
// variable. Then read_vcd on the same input, held to the same kind of properties.
void check_vcd(std::string_view input);

// read_wave on the input as an FST file (or a gzip-wrapped one), all signals and a selection:
// it rejects only with a WaveError, one line naming the file, whatever the FST library does
// with the input; the signals it gives hold the properties of check_vcd's; nothing is left in
// $TMPDIR (a directory of the target's own).
void check_fst(std::string_view input);

// simhost::parse_eval_buffer: the first byte chooses the number of parameters (0..4) and the
// real or AC version, the rest is the operand buffer.
void check_eval_operands(std::string_view input);

}  // namespace fuzzcheck
