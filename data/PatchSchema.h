// The patch database is an SQLite 3 file with two stamps and two tables:
//
//   application_id   "TARN" as a little-endian number
//   user_version     3
//   files            path_id (the key), path, size, timestamp                             since version 1
//                    permissions, symlink                                                 since version 2
//                    chunking_version, min_chunk_size, chunk_size, max_chunk_size, type   since version 3
//   chunks           path_id and offset (the key), id, size
//
// Unsigned 64-bit values are stored as the signed integers with the same bits.
#pragma once

#include "core/Maybe.h"

namespace Tarn {

class SqlConnection;

// Creates the schema in a database without an application ID, and upgrades an older version. The creation and each
// step of an upgrade happen whole or not at all. Fails with CorruptData for a version that it doesn't know.
Maybe<void> CreateOrUpgradePatchSchema(SqlConnection& connection);

// Fails with CorruptData unless the stamps are those of a current patch database.
Maybe<void> CheckPatchDatabaseIdentity(SqlConnection& connection);

}  // namespace Tarn
