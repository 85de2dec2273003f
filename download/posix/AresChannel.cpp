#include "download/posix/AresChannel.h"

#include <poll.h>

#include <vector>

#include "download/Lookups.h"

namespace Tarn {
namespace {

// Waits at most that long for the channel's sockets, then lets it read, write and retry.
void Advance(ares_channel channel, std::chrono::milliseconds wait) {
    ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
    const unsigned wanted = ares_getsock(channel, sockets, ARES_GETSOCK_MAXNUM);
    std::vector<pollfd> polled;
    for (unsigned i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
        const int events = (wanted >> i & 1 ? POLLIN : 0) | (wanted >> (i + ARES_GETSOCK_MAXNUM) & 1 ? POLLOUT : 0);
        if (events != 0) polled.push_back({sockets[i], static_cast<short>(events)});
    }
    poll(polled.data(), polled.size(), static_cast<int>(wait.count()));
    for (const pollfd& each : polled) {
        ares_process_fd(channel, each.revents & ~POLLOUT ? each.fd : ARES_SOCKET_BAD,
                        each.revents & POLLOUT ? each.fd : ARES_SOCKET_BAD);
    }
    // A channel without sockets has timers to run all the same.
    if (polled.empty()) ares_process_fd(channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
}

}  // namespace

Maybe<void> AwaitChannel(ares_channel channel, const CancellationToken* token, const std::function<bool()>& isDone) {
    return AwaitQuery(token, [&](std::chrono::milliseconds wait) {
        if (!isDone()) Advance(channel, wait);
        return isDone();
    });
}

}  // namespace Tarn
