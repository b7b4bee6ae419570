#include "tests/kernel/scripted_model.h"

#include <memory>

#include "host/host_interface.h"

namespace test {

namespace {

template <int N>
void body(process_record *p)
{
    if (scripted().body[N])
        scripted().body[N](p);
    else
        sqs_desactivate_process(p);
}

constexpr process_body bodies[4] = {body<0>, body<1>, body<2>, body<3>};

void elaborate(process_record *p, int32_t phase)
{
    if (phase >= 1 && phase <= 4)
        p->body = bodies[phase - 1];
    if (scripted().elaborate)
        scripted().elaborate(p, phase);
}

const model_descriptor descriptor = {elaborate, nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace

ScriptedModel &scripted()
{
    static ScriptedModel model;
    return model;
}

const model_descriptor &scripted_descriptor() { return descriptor; }

simhost::Manifest manifest(const std::string &json) { return simhost::parse_manifest(json, "test.json"); }

simhost::StimulusSource events(std::vector<simhost::StimulusEvent> list)
{
    auto state = std::make_shared<std::pair<std::vector<simhost::StimulusEvent>, size_t>>(std::move(list), 0);
    return [state]() -> std::optional<simhost::StimulusEvent> {
        if (state->second >= state->first.size())
            return std::nullopt;
        return state->first[state->second++];
    };
}

}  // namespace test
