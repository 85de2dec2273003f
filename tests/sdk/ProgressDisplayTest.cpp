#include "tools/host/command/ProgressDisplay.h"

#include <sstream>

#include "tests/support/Assertions.h"
#include "tests/support/BindingValues.h"

namespace Tarn::Testing {
namespace {

using StandIn::ProgressDisplay;

BindingValue State(std::string_view action, std::string_view work, int complete) {
    return Json(CheckedFormat(R"({"components": [{"id": "qelric_client_sln", "action": "Idle"},
        {"id": "qel_game_client_sln", "action": "%1", "progress": {"primaryWork": "%2",
         "total": {"bytesComplete": %3, "bytesRequired": 4000, "bytesPerSecond": 0.0},
         "network": {"bytesComplete": 512, "bytesRequired": 3145728, "bytesPerSecond": 1536.0}}}]})",
                              action, work, complete));
}

TEST(ProgressDisplayTest, PrintsALineForEachPhase) {
    std::ostringstream out;
    ProgressDisplay display(out, std::nullopt);
    display.Show(State("Migrating", "Disk", 40));
    display.Show(State("Patching", "Scanning", 200));
    display.Show(State("Patching", "Network", 1000));
    display.Show(State("Repairing", "Disk", 3999));
    display.Show(Json(R"({"components": []})"));
    EXPECT_EQ(out.str(),
              "Migrating game: 1% (40 of 4000 files)\n"
              "Preparing game: 5%\n"
              "Downloading game: 25% (512 B of 3.0 MiB, 1.5 KiB/s)\n"
              "Verifying game: 99% (3.9 KiB of 3.9 KiB)\n");
}

TEST(ProgressDisplayTest, RedrawsOneLineThatNeverWraps) {
    for (const size_t columns : {1, 40, 80, 200}) {
        std::ostringstream out;
        ProgressDisplay display(out, columns);
        display.Show(State("Patching", "Network", 2000));
        display.Show(State("Patching", "Disk", 5000));
        display.Show(Json(R"({"components": []})"));
        display.EndLine();

        const std::string text = out.str();
        ASSERT_EQ(text.size(), 2 * columns + 1) << text;
        EXPECT_EQ(text.rfind('\r'), columns);
        EXPECT_EQ(text.find('\n'), 2 * columns);
        if (columns == 80) {
            EXPECT_THAT(text, testing::HasSubstr("[#####------]  50%  512 B of 3.0 MiB, 1.5 KiB/s"));
        }
    }
}

}  // namespace
}  // namespace Tarn::Testing
