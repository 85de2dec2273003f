// Stands in for a running game. It ends by itself in case the test that started it has crashed.
#include <chrono>
#include <thread>

int main() { std::this_thread::sleep_for(std::chrono::minutes(5)); }
