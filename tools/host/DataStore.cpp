/*
 * Keeps settings as a tree in memory and moves it to and from a JSON file. Each method that
 * touches the tree takes the mutex itself; SetJson takes it only through Set, since one thread may
 * not lock a std::mutex twice. Text is parsed before the lock is taken, so a failed parse leaves
 * the old tree in place.
 */
#include "tools/host/DataStore.h"

#include <cstdio>
#include <filesystem>

#include "core/Bytes.h"
#include "core/Files.h"
#include "core/NativePath.h"
#include "core/Strings.h"
#include "core/SystemError.h"
#include "sdk/readers/JsonReader.h"
#include "tools/host/JsonWriter.h"

namespace Tarn::StandIn {
namespace {

// Far more than any install's settings, and little enough to read on every run.
constexpr uint64_t kMaxSettingsSize = 4 * kMiB;

Maybe<void> WriteText(const std::string& path, const std::string& text) {
    const FileStream file = CreateOwnFileUtf8(path, /*binary=*/true);
    // A short text may only fill the buffer in fputs, so a full disk can first show in fflush.
    if (!file || std::fputs(text.c_str(), file.get()) < 0 || std::fflush(file.get()) != 0) {
        return MakeLastErrorFailure("Couldn't write {path}", path);
    }
    return kSuccess;
}

}  // namespace

std::optional<BindingValue> DataStore::Get(std::string_view key) const {
    const std::lock_guard lock(mutex_);
    const BindingValue* node = &root_;
    for (const std::string& name : SplitString(key, "/")) node = &node->FindField(name);
    // Returns a copy, which the caller can read after the lock is gone.
    return node->IsEmpty() ? std::nullopt : std::optional(*node);
}

void DataStore::Set(std::string_view key, BindingValue value) {
    const std::lock_guard lock(mutex_);
    BindingValue* node = &root_;
    // Adds the records missing on the way: "a/b" in an empty tree adds "a", then "b" inside it.
    for (const std::string& name : SplitString(key, "/")) node = &node->GetOrAddField(name);
    *node = std::move(value);
}

Maybe<void> DataStore::SetJson(std::string_view key, std::string_view json) {
    BindingResult read = ParseJsonText(json);
    if (!read.IsOk()) return MakeFailure("Invalid setting {key}: {error}", key, read.GetError());
    Set(key, std::move(read.Value()));
    return kSuccess;
}

Maybe<void> DataStore::Load(const std::string& path) {
    BindingResult read = IsFile(path) ? ReadAndParseFile(path, kMaxSettingsSize) : BindingResult();
    if (!read.IsOk()) return MakeFailure("Couldn't load the settings in {path}: {error}", path, read.GetError());
    const std::lock_guard lock(mutex_);
    root_ = std::move(read.Value());
    return kSuccess;
}

// Goes through a second file, so that a host that is killed leaves the old settings or the new.
Maybe<void> DataStore::Save(const std::string& path) const {
    // Held through the rename, since two threads saving to one path would share the draft file.
    const std::lock_guard lock(mutex_);
    const std::string draft = path + ".new";
    TARN_TRY(WriteText(draft, ToJson(root_) + "\n"));
    std::error_code error;
    std::filesystem::rename(NativePath(draft), NativePath(path), error);
    if (error) return MakeFailure("Couldn't replace {path}: {error}", path, error.message());
    return kSuccess;
}

}  // namespace Tarn::StandIn
