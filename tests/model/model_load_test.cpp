// The shared library as the host sees it: opened with dlopen, found through elab_funcs alone.
#include <dlfcn.h>

#include <limits>

#include <gtest/gtest.h>

#include "model/pin_delay.h"
#include "tests/support/ac_host_fake.h"
#include "tests/support/model_host_fake.h"

namespace {

using fake::host;

// Opens the built model with dlopen and uses it through the one symbol looked up, elab_funcs. The
// tests elaborate and run both processes and call the two change tests through the descriptor's
// slots, while the library's host calls are recorded by the fakes in the test program. The
// descriptor lies inside the library, so it is valid only until TearDown closes the handle.
class LoadedModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        // RTLD_NOW resolves the library's functions at once, so a host function that the test
        // program does not provide fails here with a message and not in the middle of a test.
        handle_ = dlopen(PIN_DELAY_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
        desc_ = static_cast<const model_descriptor *>(dlsym(handle_, "elab_funcs"));
        ASSERT_NE(desc_, nullptr) << dlerror();
        host().reset();
        fake::ac_host().reset();
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even after a fatal failure in SetUp, so the handle may still be
        // null.
        if (handle_)
            dlclose(handle_);
    }
    void *handle_ = nullptr;
    const model_descriptor *desc_ = nullptr;
};

TEST_F(LoadedModel, OnlyTheDescriptorIsVisible)
{
    for (const char *name : {"elab_desent", "exec_process__1", "exec_process__2", "exec_subprg__0",
                             "code_suprgs", "ac_code_suprgs", "dblines", "rg", "ac_eq", "ac_div"})
        EXPECT_EQ(dlsym(handle_, name), nullptr) << name;
}

TEST_F(LoadedModel, ElaboratesThroughSlot0AndRunsBothBodies)
{
    ASSERT_NE(desc_->elaborate, nullptr);
    EXPECT_EQ(desc_->slot_1, nullptr);
    EXPECT_EQ(desc_->slot_4, nullptr);
    EXPECT_EQ(desc_->slot_5, nullptr);

    desc_->elaborate(nullptr, 0);
    desc_->elaborate(host().process(1), 1);
    desc_->elaborate(host().process(2), 2);
    // One allocation in phase 0, 58 calls in phase 1 and 4 in phase 2.
    EXPECT_EQ(host().calls().size(), 1u + 58u + 4u);
    ASSERT_NE(host().process(1)->body, nullptr);
    ASSERT_NE(host().process(2)->body, nullptr);

    // input_0 falls at 10 ns: process 1 records the event and the fall.
    host().calls().clear();
    sim_anow = 10e-9;
    host().set_signal(0, SL_0, SL_1, true);
    host().process(1)->body(host().process(1));
    // One deactivation, then new_transaction and sqs_activate_driver for the event driver and for
    // the fall driver.
    EXPECT_EQ(host().calls().size(), 1u + 2u * 2u);

    // In a later delta cycle fall_time_1 == now is seen by process 2: 23 ns.
    host().calls().clear();
    // Signal 30 is set by hand to the current time. The event on input_0 is still in place from
    // above, so process 2 also sees its falling edge and takes the 23 ns branch.
    host().set_real(30, 10e-9);
    host().process(2)->body(host().process(2));
    // The transaction is number 2 because process 1 made 0 and 1; clearing the log does not
    // restart the numbering.
    const fake::CallLog expected = {{"sqs_desactivate_process", {2}},
                                    {"new_transaction", {23'000'000, SL_0}},
                                    {"sqs_activate_driver", {0, 2}}};
    EXPECT_EQ(host().calls(), expected);

    desc_->elaborate(host().process(1), -1);
    EXPECT_EQ(host().process(1)->closing_word, 0);
}

TEST_F(LoadedModel, RealChangeTestThroughSlot2)
{
    // The slot is an untyped pointer, so the host must cast it to the right function type. 5 - 4 =
    // 1 is below 2 and gives 1; 5 - 3 = 2 is not and gives 0.
    const auto *table = static_cast<const change_test_fn *>(desc_->real_subprograms);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table[0](5.0, 4.0, 2.0, 0), 1);
    EXPECT_EQ(table[0](5.0, 3.0, 2.0, 0), 0);
}

TEST_F(LoadedModel, AcChangeTestThroughSlot3)
{
    const auto *table = static_cast<const ac_change_test_fn *>(desc_->ac_subprograms);
    ASSERT_NE(table, nullptr);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(table[0]({1, 2}, {1, 2}, {nan, nan}), 1);
    EXPECT_EQ(table[0]({1, 2}, {1, 3}, {0.5, 0}), 1);
    EXPECT_EQ(table[0]({3, 0}, {1, 0}, {2, 0}), 0);
    EXPECT_EQ(table[0]({nan, 0}, {nan, 0}, {1, 0}), 0);
    EXPECT_TRUE(fake::ac_host().messages().empty());
}

}  // namespace
