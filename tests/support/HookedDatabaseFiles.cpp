#include "tests/support/HookedDatabaseFiles.h"

#include <sqlite3.h>

#include "core/Uuid.h"

namespace Tarn::Testing {

struct HookedDatabaseFiles::Vfs : sqlite3_vfs {
    // Lies behind the real VFS's record of an open file, and stands in for its methods.
    struct File : sqlite3_io_methods {
        const sqlite3_io_methods* real;
        const Vfs* vfs;
        const char* path;  // null for a temporary file
    };

    explicit Vfs(sqlite3_vfs* system) : sqlite3_vfs(*system), real(system) {
        zName = name.c_str();
        szOsFile += sizeof(File);
        xOpen = Open;
        xDelete = Delete;
    }

    // SQLITE_OK when the call may go ahead.
    int Before(std::string_view operation, const char* path) const {
        const Maybe<void> allowed = hook && path ? hook(operation, path) : kSuccess;
        if (allowed) return SQLITE_OK;
        return allowed.GetFailure().GetCode() == FailureCode::NoDiskSpace ? SQLITE_FULL : SQLITE_IOERR;
    }

    static int Open(sqlite3_vfs* self, const char* path, sqlite3_file* file, int flags, int* outFlags) {
        const auto* vfs = static_cast<Vfs*>(self);
        if (const int result = vfs->real->xOpen(vfs->real, path, file, flags, outFlags)) return result;
        auto* hooked =
            new (reinterpret_cast<char*>(file) + vfs->real->szOsFile) File{*file->pMethods, file->pMethods, vfs, path};
        hooked->xWrite = Write;
        hooked->xTruncate = Truncate;
        hooked->xSync = [](sqlite3_file*, int) { return SQLITE_OK; };
        file->pMethods = hooked;
        return SQLITE_OK;
    }

    static int Delete(sqlite3_vfs* self, const char* path, int /*syncDirectory*/) {
        const auto& vfs = *static_cast<Vfs*>(self);
        if (const int result = vfs.Before("Delete", path)) return result;
        return vfs.real->xDelete(vfs.real, path, 0);
    }

    static int Write(sqlite3_file* file, const void* data, int size, sqlite3_int64 offset) {
        const auto& hooked = *static_cast<const File*>(file->pMethods);
        if (const int result = hooked.vfs->Before("Write", hooked.path)) return result;
        return hooked.real->xWrite(file, data, size, offset);
    }

    static int Truncate(sqlite3_file* file, sqlite3_int64 size) {
        const auto& hooked = *static_cast<const File*>(file->pMethods);
        if (const int result = hooked.vfs->Before("Truncate", hooked.path)) return result;
        return hooked.real->xTruncate(file, size);
    }

    sqlite3_vfs* const real;
    const std::string name = FormatUuidText(CreateUuid());
    HookedFileSystem::Hook hook;
};

HookedDatabaseFiles::HookedDatabaseFiles() : vfs_(std::make_unique<Vfs>(sqlite3_vfs_find(nullptr))) {
    sqlite3_vfs_register(vfs_.get(), /*makeDflt=*/0);
}

HookedDatabaseFiles::~HookedDatabaseFiles() { sqlite3_vfs_unregister(vfs_.get()); }

const char* HookedDatabaseFiles::VfsName() const { return vfs_->zName; }

void HookedDatabaseFiles::MakeDefault() { sqlite3_vfs_register(vfs_.get(), /*makeDflt=*/1); }

void HookedDatabaseFiles::SetHook(HookedFileSystem::Hook hook) { vfs_->hook = std::move(hook); }

}  // namespace Tarn::Testing
