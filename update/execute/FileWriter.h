#pragma once

#include <optional>
#include <string>

#include "update/execute/SliceWriter.h"

namespace Tarn {

// Carries out the plan of one file or link at a time. Paths are relative to the install root.
class FileWriter {
public:
    FileWriter(const ExecutionState& state, DownloadQueue& downloads);

    // Also after a failure, the file's row has the size and write time of what is on disk.
    Maybe<void> ExecuteFilePlan(const FilePlan& plan, const std::string& path);
    Maybe<void> ExecuteSymlinkPlan(const FilePlan& plan, const std::string& path);

private:
    struct NewFile {
        bool isNew = false;    // it had no row
        bool created = false;  // nothing was at its path, so that the open creates it, empty
    };

    // Of the file or link that the path names.
    Maybe<void> CreateParentDirectory(const std::string& path);
    // Whether the path was free.
    Maybe<bool> RemoveExistingFile(const std::string& path);
    // Retried, and in place of a folder that holds nothing but folders.
    Maybe<ScopedFile> OpenTarget(const std::string& path);
    Maybe<void> ProcessFileSlices(const FilePlan& plan, NewFile newFile, FileRecord& row);
    Maybe<void> ExtendTo(const InstallFile& target, uint64_t size);
    Maybe<void> Truncate(const InstallFile& target, uint64_t size);
    Maybe<void> UpdateTimestamp(FileRecord& row);
    void RecordUnfinishedFile(FileRecord& row);

    const ExecutionState& state_;
    DownloadQueue& downloads_;
    SliceWriter slices_;
    std::optional<std::string> lastDirectory_;  // exists, as nothing removes directories once files are written
};

}  // namespace Tarn
