// What a manifest's body must pass before anyone queries it. Every failure is CorruptData.
#pragma once

#include "core/Maybe.h"
#include "data/ManifestFile.h"
#include "data/ManifestIndex.h"

namespace Tarn {

// Returns the root table once every table, vector and string below it is known to lie inside the body.
Maybe<const ManifestBody*> VerifyManifestBody(const UnpackedManifest& file, const ManifestParseOptions& options);

// Always checks that references resolve and that paths stay inside the install. Unless the options skip it, also checks
// that IDs are valid and unique and that sizes are plausible.
Maybe<void> CheckManifestContents(const ManifestIndex& index, const ManifestParseOptions& options);

}  // namespace Tarn
