#pragma once

#include <memory>

#include "tests/support/HookedFileSystem.h"

namespace Tarn::Testing {

// SQLite's own files for the databases that name this VFS, without the waits for the disk that would take most of a
// test's time. It must outlive their connections.
class HookedDatabaseFiles {
public:
    HookedDatabaseFiles();
    ~HookedDatabaseFiles();

    const char* VfsName() const;
    // For the databases that name none.
    void MakeDefault();

    // Runs before "Write", "Truncate" and "Delete". A failure takes the place of the call: as a full disk for
    // NoDiskSpace, and otherwise as an I/O error. Set it only while no statement runs.
    void SetHook(HookedFileSystem::Hook hook);

private:
    struct Vfs;
    const std::unique_ptr<Vfs> vfs_;
};

}  // namespace Tarn::Testing
