// The client's files belong to a program that is running, which its update and its verification must allow for.
#pragma once

#include <mutex>
#include <set>
#include <string>

#include "core/PatchLogger.h"
#include "data/PatchDiskFileSystem.h"

namespace Tarn::Client::QelPatch {

// A file that cannot be deleted is worth a warning, but doesn't fail the update.
class ClientUpdateFileSystem : public PatchDiskFileSystem {
public:
    explicit ClientUpdateFileSystem(PatchLogger logger) : logger_(std::move(logger)) {}

    Maybe<void> DeletePath(const std::string& path) override;

private:
    const PatchLogger logger_;
};

// A self-update moves the files that are in use aside, by adding "~" to their names. This leaves them out of a listing
// of the client's root, and deletes them when it is destroyed. Such names within the install layout are the user's.
class SelfUpdateFileSystem : public PatchDiskFileSystem {
public:
    explicit SelfUpdateFileSystem(PatchLogger logger) : logger_(std::move(logger)) {}
    ~SelfUpdateFileSystem() override;

    Maybe<void> ListDirectory(const std::string& path, const EntryCallback& callback, bool recursive) override;

private:
    const PatchLogger logger_;
    std::mutex mutex_;
    std::set<std::string> renamedFiles_;
};

}  // namespace Tarn::Client::QelPatch
