#include "core/Tracing.h"

#include "core/windows/Win32.h"

#include <evntprov.h>

#include <array>
#include <cstring>
#include <mutex>

namespace Tarn {
namespace {

// Trace consumers find the providers by these, so they never change.
constexpr std::array<GUID, 4> kProviderIds = {{
    {0x6f3c1d52, 0x9a47, 0x4be1, {0x8c, 0x25, 0x71, 0xd0, 0x4e, 0xa9, 0x3b, 0x10}},
    {0x6f3c1d53, 0x9a47, 0x4be1, {0x8c, 0x25, 0x71, 0xd0, 0x4e, 0xa9, 0x3b, 0x10}},
    {0x6f3c1d54, 0x9a47, 0x4be1, {0x8c, 0x25, 0x71, 0xd0, 0x4e, 0xa9, 0x3b, 0x10}},
    {0x6f3c1d55, 0x9a47, 0x4be1, {0x8c, 0x25, 0x71, 0xd0, 0x4e, 0xa9, 0x3b, 0x10}},
}};
constexpr size_t kThreadProvider = 1;
constexpr EVENT_DESCRIPTOR kThreadNameEvent = {.Id = 103, .Level = 0, .Opcode = 14, .Task = 2, .Keyword = 1};

struct EtwProvider {
    REGHANDLE handle = 0;
    std::mutex mutex;  // the system changes the filter on a thread of its own
    TraceFilter filter;

    bool Admits(const EVENT_DESCRIPTOR& event) {
        const std::lock_guard lock(mutex);
        return filter.Admits(event.Level, event.Keyword);
    }
};

void NTAPI EnableCallback(LPCGUID, ULONG controlCode, UCHAR level, ULONGLONG matchAny, ULONGLONG matchAll,
                          PEVENT_FILTER_DESCRIPTOR, PVOID context) {
    constexpr ULONG kDisable = 0;
    constexpr ULONG kEnable = 1;
    auto& provider = *static_cast<EtwProvider*>(context);
    const std::lock_guard lock(provider.mutex);
    if (controlCode == kDisable) provider.filter = {};
    if (controlCode == kEnable) provider.filter = {true, level, matchAny, matchAll};
}

class Tracing {
public:
    Tracing() {
        auto* registerProvider = FindFunction<decltype(EventRegister)>(library_.get(), "EventRegister");
        if (!registerProvider) return;
        for (size_t i = 0; i < providers_.size(); ++i) {
            registerProvider(&kProviderIds[i], EnableCallback, &providers_[i], &providers_[i].handle);
        }
        WriteThreadName(GetCurrentThreadId(), "Main thread");
    }

    ~Tracing() {
        auto* unregister = FindFunction<decltype(EventUnregister)>(library_.get(), "EventUnregister");
        for (auto provider = providers_.rbegin(); unregister && provider != providers_.rend(); ++provider) {
            if (provider->handle != 0) unregister(provider->handle);
        }
    }

private:
    void WriteThreadName(uint32_t threadId, const char* name) {
        auto* write = FindFunction<decltype(EventWrite)>(library_.get(), "EventWrite");
        EtwProvider& provider = providers_[kThreadProvider];
        if (!write || !provider.Admits(kThreadNameEvent)) return;
        EVENT_DATA_DESCRIPTOR items[2];
        EventDataDescCreate(&items[0], &threadId, sizeof threadId);
        EventDataDescCreate(&items[1], name, std::strlen(name) + 1);
        write(provider.handle, &kThreadNameEvent, std::size(items), items);
    }

    UniqueLibrary library_ = LoadSystemLibrary(L"Advapi32.dll");
    std::array<EtwProvider, kProviderIds.size()> providers_;
};

}  // namespace

void StartTracing() { static const Tracing tracing; }

}  // namespace Tarn
