// What the handlers of the system's requests to stop share.
#pragma once

namespace Tarn {

// Notes a request to stop, from Ctrl-C or another source. Returns whether the process is to end at once: for a Ctrl-C
// that comes kStopRequestsApart or more after the first request. Safe in a signal handler, as it only reads the clock
// and changes atomics.
bool NoteStopRequest(bool fromCtrlC);

}  // namespace Tarn
