// A closed console window: the handler returns only once the job has
// stopped and removed its temporary files, since Windows ends the process
// as soon as it does.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/interrupt.h"
#include "platform/temp_file.h"
#include "platform/text.h"

namespace otf {
namespace {

namespace fs = std::filesystem;

TEST(Interrupt, ClosedConsoleWaitsForTheCleanUp) {
    installInterruptHandler();
    const std::u16string temp = makeTempFileName();
    ASSERT_FALSE(temp.empty());
    // A job that notices the flag at its next block, then cleans up.
    std::thread job([&] {
        while (!interruptRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        deleteFile(temp);
        interruptHandled();
    });
    EXPECT_EQ(handleConsoleEvent(CTRL_CLOSE_EVENT), TRUE);
    // Windows would end the process here.
    EXPECT_FALSE(fs::exists(toNativePath(temp)));
    job.join();
}

}  // namespace
}  // namespace otf
