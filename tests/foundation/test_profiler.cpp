/*
 * Checks the timing table: how samples are summed up, how the table is printed, how a nested scope
 * folds into the outer one and what a timer adds. The cases share one process-wide Profiler, so
 * the fixture clears it before and after each test, and they must not run at the same time in one
 * process.
 */
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Profiler.h"
#include "ProfilerTimer.h"

namespace ZORVA {
namespace {

// NAME ends at column 40 and the five number columns are 9 wide, so the rows expected below pad a
// name to 40: 39 blanks before A, 18 before the 22 characters of MediaManager_GetObject.
const std::string kHeading = "\n" + std::string(36, ' ') +
                             "NAME    COUNT    TOTAL      MAX      MIN  AVERAGE"
                             "\n" +
                             std::string(36, ' ') + "----    -----    -----      ---      ---  -------";

// The process-wide profiler, emptied for each test.
class ProfilerTest : public ::testing::Test {
protected:
    void SetUp() override { profiler.Clear(); }
    void TearDown() override { profiler.Clear(); }
    std::string Report() {
        std::ostringstream out;
        profiler.Report(out);
        return out.str();
    }
    Profiler& profiler = Profiler::Instance();
};

TEST_F(ProfilerTest, EmptyTableHasHeadingsAndFinalLineEnd) {
    EXPECT_EQ(Report(), kHeading + "\n");
}

TEST_F(ProfilerTest, ReportLayoutInMilliseconds) {
    // Samples go in as seconds and come out as milliseconds: 0.002 and 0.004 give total 6.0, max
    // 4.0, min 2.0 and average 3.0. A is added later but printed first, so rows do not follow the
    // order of arrival.
    profiler.AddSample("MediaManager_GetObject", 0.002);
    profiler.AddSample("MediaManager_GetObject", 0.004);
    profiler.AddSample("A", 0.0005);
    profiler.AddSample("", 1.0);  // ignored
    std::string expected = kHeading +
                           "\n" + std::string(39, ' ') + "A        1      0.5      0.5      0.5      0.5" +
                           "\n" + std::string(18, ' ') +
                           "MediaManager_GetObject        2      6.0      4.0      2.0      3.0" + "\n";
    EXPECT_EQ(Report(), expected);
    EXPECT_EQ(profiler.Report(), expected);
}

TEST_F(ProfilerTest, LongNamesArePrintedWhole) {
    std::string name(600, 'n');
    profiler.AddSample(name, 0.001);
    EXPECT_EQ(Report(), kHeading + "\n" + name + "        1      1.0      1.0      1.0      1.0\n");
}

TEST_F(ProfilerTest, PopScopeFoldsTheInnerTableIntoTheSavedOne) {
    profiler.PopScope();  // nothing saved: no effect
    profiler.AddSample("A", 0.010);
    profiler.PushScope();
    profiler.AddSample("A", 0.001);
    profiler.AddSample("A", 0.020);
    profiler.AddSample("B", 0.005);
    auto inner = profiler.GetSamples();
    EXPECT_EQ(inner.at("A").count, 2);
    EXPECT_DOUBLE_EQ(inner.at("A").total, 0.021);
    profiler.PopScope();

    // The outer 0.010 joins 0.001 and 0.020: count 3, total 0.031. The average is total over
    // count, not the mean of the two tables' averages.
    auto table = profiler.GetSamples();
    ASSERT_EQ(table.size(), 2u);
    const ProfilerSample& a = table.at("A");
    EXPECT_EQ(a.count, 3);
    EXPECT_DOUBLE_EQ(a.total, 0.031);
    EXPECT_DOUBLE_EQ(a.max, 0.020);
    EXPECT_DOUBLE_EQ(a.min, 0.001);
    EXPECT_DOUBLE_EQ(a.average, 0.031 / 3);
    EXPECT_EQ(table.at("B").count, 1);
    EXPECT_DOUBLE_EQ(table.at("B").min, 0.005);
}

TEST_F(ProfilerTest, SamplesFromManyThreadsAllCount) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([this] {
            for (int i = 0; i < 1000; ++i) {
                profiler.AddSample("Shared", 0.001);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(profiler.GetSamples().at("Shared").count, 8000);
}

TEST_F(ProfilerTest, TimerMeasuresWallClockTime) {
    {
        // The sample is added when the timer leaves this block.
        ProfilerTimer timer("Sleep");
        // Sleeping takes no CPU time: clock() would report almost nothing.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    ProfilerTimer stopped("Stopped");
    // Two stops must add one sample. The table is read while this timer still exists, so its
    // destructor plays no part in the count.
    stopped.Stop();
    stopped.Stop();
    auto table = profiler.GetSamples();
    EXPECT_GE(table.at("Sleep").total, 0.030);
    EXPECT_EQ(table.at("Stopped").count, 1);
}

}  // namespace
}  // namespace ZORVA
