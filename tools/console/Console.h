// What the commands need of the console that they run in.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace Tarn {

// Opens each standard stream that the program was started without onto the null device, so that no file that the
// program opens takes its place and gets what is written to the stream: on POSIX a closed descriptor 0, 1 or 2, as
// `>&-` leaves it; on Windows a standard handle that is no stream, as the value of a handle that the parent named but
// didn't pass on may be. Main calls it first, before anything opens a file. False, after saying so on standard error
// where that is open, when the null device can't be opened; then the program ends, as whatever it opened could take
// the stream's place.
bool OpenMissingStandardStreams(const char* programName);

// What main was given after the program's name, in UTF-8.
std::vector<std::string> GetArguments(int argc, char** argv);

// The width of the terminal on standard output; nothing when that is a file or a pipe.
std::optional<size_t> GetTerminalColumns();

// From now on a request to stop (Ctrl-C, termination and, where the system has it, the hang-up of the terminal that it
// runs in) sets what StopRequested reads, so that the command stops in order. Requests that come together are one, as
// `timeout` and a terminal that closes send theirs twice; a Ctrl-C that comes kStopRequestsApart or more after the
// first request ends the process at once, for a person who won't wait. A signal that the program was started to ignore
// stays ignored, as `nohup` ignores the hang-up and a shell Ctrl-C for a program that a script runs in the background.
// An output that closes ends nothing: a write to it fails, which the stream that made it shows.
void CatchStopRequests();

// Whether a request to stop has come. Any thread may ask.
bool StopRequested();

// How far apart two requests are that are no longer one.
inline constexpr std::chrono::milliseconds kStopRequestsApart(500);

}  // namespace Tarn
