#include "ImageFixtures.h"

#include "viewer/core/GreyBitmap.h"
#include "viewer/core/ImageStack.h"
#include "viewer/core/WindowRenderer.h"

#include "platform/ConcurrentQueue.h"
#include "platform/DispatchGroup.h"

#include <gtest/gtest.h>

// Every worker of a two-thread "scan" queue is busy with a load that waits for its render
// parts: the parts must still run (they have a two-thread pool of their own), and loads of
// one shared file, renders on the main thread and the records written by each load must not
// race.
TEST(ImageStackConcurrency, LoadsAndRendersAtOnceOnTwoThreadPools) {
    ConcurrentQueue scan("scan", 2);
    ConcurrentQueue render("render", 2);
    PixelFile shared;
    shared.geometry(33, 17, 16).samples16(randomSamples(33 * 17, 2));
    const auto series = makeSeries();

    std::vector<std::unique_ptr<ImageStack>> stacks;
    for (int i = 0; i < 8; ++i) {
        stacks.push_back(std::make_unique<ImageStack>());
        stacks.back()->renderQueue = &render;
    }
    {
        DispatchGroup group;
        for (auto& stack : stacks) {
            group.async(scan, [&shared, &series, stack = stack.get()] {
                stack->loadThumbnail(*shared.file, shared.data, PixelFile::pixelOffset, shared.file->pixelSize, series,
                                     0);
                for (std::int64_t step = 1; step <= 5; ++step) {
                    const std::lock_guard lock(stack->stackLock);
                    stack->adjWindowCenter = step * 100;
                    stack->renderImage(0);
                }
            });
        }
        for (int round = 0; round < 20; ++round) {
            for (auto& stack : stacks) {
                const std::lock_guard lock(stack->stackLock);
                stack->renderImage(0);
            }
        }
        group.wait();
    }
    for (auto& stack : stacks) {
        const std::lock_guard lock(stack->stackLock);
        ASSERT_EQ(stack->imageToDraw.load(), true);
        std::vector<std::uint8_t> expected(stack->rawCapacityStack[0]);
        WindowRenderer(stack->windowCenterStack[0] + 500, stack->windowWidthStack[0], 16)
            .renderSerial(stack->rawImageStack[0], expected);
        stack->renderImage(0);
        EXPECT_EQ(std::vector<std::uint8_t>(stack->imageStack[0].begin() + GreyBitmap::pixelOffset,
                                            stack->imageStack[0].end()),
                  expected);
    }
}
