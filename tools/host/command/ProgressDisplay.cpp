/*
 * Turns the plug-in's product state into progress on an output stream. Show picks the first
 * component that has progress, Read reduces it to a phase, a fraction and amounts, and DrawBar or
 * PrintLine writes them, depending on whether a terminal width is known. The open bar and the last
 * printed phase carry over between calls until EndLine resets both.
 */
#include "tools/host/command/ProgressDisplay.h"

#include <algorithm>
#include <array>

#include "core/CheckedFormat.h"

namespace Tarn::StandIn {
namespace {

constexpr double kSecondsBetweenLines = 2;
constexpr size_t kTextColumns = 68;  // of a bar's line, apart from the bar
constexpr size_t kMaxBarColumns = 40;

struct Measure {
    explicit Measure(const BindingValue& value)
        : complete(static_cast<double>(value.FindField("bytesComplete").GetNumberAsInt64())),
          required(static_cast<double>(value.FindField("bytesRequired").GetNumberAsInt64())),
          perSecond(std::max(value.FindField("bytesPerSecond").GetFloat(), 0.0)) {}

    // Zero when nothing is required, which avoids a division by zero, and capped at 1 so that the
    // bar never outgrows its width.
    double Fraction() const { return required > 0 ? std::min(complete / required, 1.0) : 0; }

    std::string AsBytes() const {
        const std::string rate = perSecond > 0 ? CheckedFormat(", %1/s", FormatBytes(perSecond)) : "";
        return CheckedFormat("%1 of %2%3", FormatBytes(complete), FormatBytes(required), rate);
    }

    std::string AsFiles() const { return CheckedFormat("%.0f of %.0f files", complete, required); }

    double complete, required, perSecond;
};

int Percent(double fraction) { return static_cast<int>(fraction * 100); }

}  // namespace

std::string FormatBytes(double bytes) {
    constexpr std::array kUnits = {"B", "KiB", "MiB", "GiB", "TiB"};
    size_t unit = 0;
    // Stops at the last unit: 1536 is divided once and gives "1.5 KiB", while 2048 TiB stays
    // "2048.0 TiB".
    for (; bytes >= 1024 && unit + 1 < kUnits.size(); ++unit) bytes /= 1024;
    return CheckedFormat(unit == 0 ? "%.0f %s" : "%.1f %s", bytes, kUnits[unit]);
}

void ProgressDisplay::Show(const BindingValue& productState) {
    for (const BindingValue& component : productState.FindField("components").Elements()) {
        if (component.FindField("progress").IsEmpty()) continue;
        return terminalColumns_ ? DrawBar(Read(component)) : PrintLine(Read(component));
    }
    EndLine();
}

void ProgressDisplay::EndLine() {
    if (barOpen_) out_ << std::endl;
    barOpen_ = false;
    // With the phase forgotten, the next reading prints at once, even if it is the same phase
    // within two seconds.
    printedPhase_.clear();
}

ProgressDisplay::Reading ProgressDisplay::Read(const BindingValue& component) {
    const std::string_view action = component.FindField("action").GetString();
    const BindingValue& progress = component.FindField("progress");
    const std::string_view work = progress.FindField("primaryWork").GetString();
    const Measure total(progress.FindField("total"));
    const Measure network(progress.FindField("network"));
    const std::string name = component.FindField("id").GetString() == "qelric_client_sln" ? " client" : " game";

    if (action == "Migrating") return {"Migrating" + name, total.Fraction(), total.AsFiles()};
    if (action == "Repairing") return {"Verifying" + name, total.Fraction(), total.AsBytes()};
    // While the manifest comes in, the amounts are scaled to move the bar a little and mean nothing else.
    if (work == "Scanning") return {"Preparing" + name, total.Fraction()};
    return {(work == "Network" ? "Downloading" : "Writing") + name, total.Fraction(),
            work == "Network" ? network.AsBytes() : total.AsBytes()};
}

void ProgressDisplay::DrawBar(const Reading& reading) {
    const size_t columns = *terminalColumns_ - 1;  // the last one would wrap the line
    // The bar gets what the text leaves over: 80 columns give 79 - 68 = 11, and 109 or more give
    // the full 40. Below 70 the inner min keeps the unsigned subtraction from wrapping, and the
    // bar is empty.
    const size_t width = std::min(columns - std::min(columns, kTextColumns), kMaxBarColumns);
    std::string bar(static_cast<size_t>(reading.fraction * static_cast<double>(width)), '#');
    bar.resize(width, '-');

    std::string line =
        CheckedFormat("%1$-18s [%2] %3$3d%%  %4", reading.phase, bar, Percent(reading.fraction), reading.amounts);
    // Padding wipes what a longer line before it left behind, and on a narrow terminal the same
    // call cuts the line so that it can't wrap.
    line.resize(columns, ' ');
    out_ << '\r' << line << std::flush;
    barOpen_ = true;
}

void ProgressDisplay::PrintLine(const Reading& reading) {
    // A new phase prints at once; only repeats of the same phase are held back.
    if (reading.phase == printedPhase_ && SecondsSince(printedAt_) < kSecondsBetweenLines) return;
    out_ << reading.phase << ": " << Percent(reading.fraction) << "%";
    if (!reading.amounts.empty()) out_ << " (" << reading.amounts << ")";
    out_ << std::endl;
    printedPhase_ = reading.phase;
    printedAt_ = SteadyNow();
}

}  // namespace Tarn::StandIn
