/*
 * Checks that a log capture gathers lines from several threads during its lifetime, and that
 * settings lookup answers an unknown key with an empty string.
 */
#include "platform/BundleSettings.h"
#include "platform/SystemLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(SystemLog, CaptureCollectsLinesFromSeveralThreadsOnlyWhileAlive) {
    systemLog("before the capture");
    std::vector<std::string> lines;
    {
        SystemLogCapture capture;
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([t] {
                for (int i = 0; i < 25; ++i) {
                    systemLog("thread " + std::to_string(t) + " line " + std::to_string(i));
                }
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        // The text must be logged as data: used as a printf format, %s and %n would read arguments
        // that do not exist.
        systemLog("100% of %s %n kept as written");
        lines = capture.lines();
    }
    systemLog("after the capture");

    // Four threads with 25 lines each, plus the one written after the joins. That one is last
    // because the threads had already ended.
    ASSERT_EQ(lines.size(), 101U);
    EXPECT_EQ(lines.back(), "100% of %s %n kept as written");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "thread 3 line 24"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "before the capture"), 0);
}

TEST(BundleSettings, KnownKeysHaveTheirBuildValuesAndOthersAreEmpty) {
    EXPECT_FALSE(bundleString("ORVANE_DICOM_HTTP_PROTOCOL").empty());
    EXPECT_FALSE(bundleString("ORVANE_DICOM_URL").empty());
    EXPECT_FALSE(bundleString("ORVANE_WEBSITE_HOST").empty());
    EXPECT_FALSE(bundleString("CFBundleShortVersionString").empty());
    // A key without a value gives an empty string and no exception, even though the similar key
    // above is known.
    EXPECT_EQ(bundleString("CFBundleVersion"), "");
    EXPECT_EQ(bundleString(""), "");
}

}  // namespace
