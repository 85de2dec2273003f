// What the lookup over c-ares needs: a channel, and a wait on its queries that a token or a time-out ends.
#pragma once

#include <ares.h>

#include <functional>

#include "core/CancellationToken.h"
#include "core/Failure.h"
#include "core/Ownership.h"

namespace Tarn {

// Destroying a channel completes its open queries, so what their callbacks write must outlive it.
using AresChannel = Owned<ares_channeldata, ares_destroy>;

// Without the status as its code: the numbers of c-ares overlap with ours, and its 1 would read as Cancelled.
inline Failure AresFailure(int status) { return Failure::FromText(ares_strerror(status)); }

// Lets the channel read, write and retry until isDone returns true. Fails when the token is set or the time-out of a
// query passes first; the queries still open then end when the channel is destroyed.
Maybe<void> AwaitChannel(ares_channel channel, const CancellationToken* token, const std::function<bool()>& isDone);

}  // namespace Tarn
