// Stands in for a running game. It ends by itself in case the test that started it has crashed. With "--hold FILE" it
// holds the file open meanwhile, as a game holds its data (HoldFile).
#include <chrono>
#include <string_view>
#include <thread>

#include "tests/plugin/HeldFile.h"

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "--hold") Tarn::Testing::HoldFile(argv[2]);
    std::this_thread::sleep_for(std::chrono::minutes(5));
}
