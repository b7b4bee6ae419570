// A model written by each test: its elaboration and process bodies are lambdas, run through
// a descriptor exactly as a loaded library's would be.
#pragma once

#include <functional>
#include <string>

#include "kernel/kernel.h"
#include "kernel/kernel_testing.h"
#include "host/descriptor.h"

namespace test {

struct ScriptedModel {
    // Phase n (n >= 1) elaborates process n; the lambda declares drivers and sensitivity. The
    // body pointer is set before it runs.
    std::function<void(process_record *, int32_t phase)> elaborate;
    std::function<void(process_record *)> body[4];
};

// The model the descriptor below runs; reset by every test.
ScriptedModel &scripted();
const model_descriptor &scripted_descriptor();

// A manifest from JSON text (the test's own fixture).
simhost::Manifest manifest(const std::string &json);

// Stimulus events from a list.
simhost::StimulusSource events(std::vector<simhost::StimulusEvent> list);

}  // namespace test
