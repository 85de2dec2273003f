#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "core/Clock.h"
#include "sdk/binding/BindingValue.h"

namespace Tarn::StandIn {

// "512 B", "1.5 MiB"
std::string FormatBytes(double bytes);

// Shows what the product state says the plug-in is doing: as a bar that is redrawn in place on a terminal, and
// elsewhere as a line for each phase and then one now and again.
class ProgressDisplay {
public:
    ProgressDisplay(std::ostream& out, std::optional<size_t> terminalColumns)
        : out_(out), terminalColumns_(terminalColumns) {}

    // A state in which nothing is at work ends the bar's line.
    void Show(const BindingValue& productState);
    void EndLine();
    // Whether a write to the output has failed, as one to a pipe that its reader has closed does.
    bool OutputFailed() const { return !out_.good(); }

private:
    struct Reading {
        std::string phase;
        double fraction = 0;
        std::string amounts;
    };

    static Reading Read(const BindingValue& component);
    void DrawBar(const Reading& reading);
    void PrintLine(const Reading& reading);

    std::ostream& out_;
    const std::optional<size_t> terminalColumns_;
    bool barOpen_ = false;
    std::string printedPhase_;
    SteadyTime printedAt_;
};

}  // namespace Tarn::StandIn
