// The host's 32-bit address space runs short: each of an update's large allocations, and each start of a thread, is
// refused in turn, whichever thread asks for it.
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "tests/support/ScriptedServer.h"
#include "tests/support/TestInstall.h"

namespace {

constexpr size_t kLargeAllocation = 20'000;

std::atomic<int> grantsLeft = -1;  // until the one refusal; negative for none
thread_local bool isServerThread = false;

bool Refuse() { return !isServerThread && grantsLeft.fetch_sub(1) == 0; }

}  // namespace

void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return size >= kLargeAllocation && Refuse() ? nullptr : std::malloc(size);
}
void* operator new(size_t size) {
    if (void* memory = operator new(size, std::nothrow)) return memory;
    throw std::bad_alloc();
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return operator new(size, std::nothrow); }
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, size_t) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory, size_t) noexcept { std::free(memory); }

extern "C" [[gnu::visibility("default")]] int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                                                             void* (*run)(void*), void* argument) noexcept {
    static const auto create = reinterpret_cast<decltype(&pthread_create)>(dlsym(RTLD_NEXT, "pthread_create"));
    return Refuse() ? EAGAIN : create(thread, attributes, run, argument);
}

namespace Tarn::Testing {
namespace {

TEST(ShortageTest, FailsTheRunAndCostsNoFile) {
    const FileTree present = {{"present", RandomBytes(60'000, 1)}};
    FileTree files = present;
    files["missing"] = RandomBytes(60'000, 2);
    TestCdn cdn;
    cdn.options.chunking = {2, 24'000, 32'768, 48'000};
    const TestRelease release = cdn.Publish(files);
    ScriptedServer server(cdn.Directory());
    server.SetScript([](const ServedRequest&) {
        isServerThread = true;
        return Reply();
    });

    // The first round refuses nothing, and so gets to know the server's thread.
    for (int step = -1; !HasFailure(); ++step) {
        SCOPED_TRACE(step);
        TestInstall install;
        install.target.bundleUrl = server.Url("/bundles", "localhost");
        install.options.downloader.stallTimeoutSeconds = 0;
        install.options.downloader.maxRetries = 3;  // the name may also have an address at which nobody listens
        install.options.downloader.retryBaseDelaySeconds = 0;
        WriteTree(install.target.installPath, present);

        // The plug-in catches what is thrown on the thread that it runs the update on.
        Maybe<void> result = Failure("Thrown");
        grantsLeft = step;
        try {
            result = install.Run(release);
        } catch (const std::exception&) {
        }
        if (grantsLeft.exchange(-1) >= 0) return RecordProperty("refusals", step);

        EXPECT_TRUE(result ? install.Holds(files) : testing::AssertionResult(!IsCancelled(result.GetFailure())));
        EXPECT_TRUE(ReadTree(install.target.installPath)["present"] == present.at("present"));
        EXPECT_OK(install.Run(release));
        EXPECT_TRUE(install.Holds(files));
    }
}

}  // namespace
}  // namespace Tarn::Testing
