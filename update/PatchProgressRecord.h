// Entry header.
// What an operation tells its caller about its progress.
#pragma once

#include <cstdint>
#include <functional>

namespace Tarn {

// How much a byte of each kind of work counts towards the percentage of an update.
struct PatchProgressOptions {
    double reuseWeight = 1.0;
    double writeWeight = 1.0;
    double downloadWeight = 20.0;
};

struct ProgressCounter {
    uint64_t done = 0;
    uint64_t total = 0;

    // Stops at the total.
    void Add(uint64_t amount);
    // From 0 to 1; 0 without a total.
    double Fraction() const;
};

// A download whose fraction never moves backward, although some of its bytes may have to be fetched again.
struct TransferProgress {
    ProgressCounter bytes;    // received and expected; a restart raises the expectation
    ProgressCounter attempt;  // since the last restart
    double baseFraction = 0;  // completed before the last restart

    void Expect(uint64_t size) { bytes.total = attempt.total = size; }
    void Add(uint64_t amount);
    // Freezes the fraction reached so far; what is left, with the extra bytes, fills the rest of the bar.
    void Restart(int64_t extraBytes);
    double Fraction() const;
};

enum class ProgressStage : uint32_t { None = 0, FileDownload = 1, Update = 2, Rebuild = 3 };

// Only the block of the current stage is filled.
struct PatchProgressRecord {
    struct Update {
        ProgressCounter reuse;      // bytes of chunks that the install already holds
        ProgressCounter write;      // bytes written to the install or the seed directory
        TransferProgress download;  // bytes from the CDN or from local bundles
        uint8_t fileStage = 0;      // of the file being written
        // The percent of the whole that each part stands for.
        double reuseWeight = 0;
        double writeWeight = 0;
        double downloadWeight = 0;
    };

    struct Rebuild {
        ProgressCounter bytes;
        ProgressCounter files;
    };

    ProgressStage stage = ProgressStage::None;
    TransferProgress file;  // FileDownload: the release manifest
    Update update;          // Update: also a seeding run
    Rebuild rebuild;        // Rebuild: rechunking for the patch database
    double progress = 0;    // of the stage, from 0 to 100
};

// From 0 to 100, and exactly 100 once every part is done or when there is nothing to do.
double ComputeOverallProgress(const PatchProgressRecord& record);

// Called with one record at a time, on any of the operation's threads. It copies what it keeps and returns quickly.
using ProgressCallback = std::function<void(const PatchProgressRecord& record)>;

// How the steps of an operation announce the work ahead. Either may be empty.
using PatchTotalsCallback = std::function<void(uint64_t reusedBytes, uint64_t bytesToWrite, uint64_t bytesToDownload)>;
using RebuildTotalsCallback = std::function<void(uint64_t bytesToRechunk, uint64_t filesToRechunk)>;

}  // namespace Tarn
