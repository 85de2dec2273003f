// When libuv starts on Windows it installs a console control handler and a power notification, and in a process with a
// console it starts threads that watch the window's size. It never takes any of them back, so each would call into this
// library after the host has unloaded it. We use neither libuv's signals nor its terminals, and a loop that sleeps
// through a resume only fires its timer late, so the linker's --wrap sends the three set-up calls here.

extern "C" {
void __wrap_uv__signals_init() {}
void __wrap_uv__console_init() {}
void __wrap_uv__init_detect_system_wakeup() {}
}
