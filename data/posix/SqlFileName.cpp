#include "data/Sql.h"

namespace Tarn {

// Paths here have no length limit below the system's own.
SqlFileName NativeSqlFileName(const std::string& filename, const char* vfsName) { return {filename, vfsName}; }

}  // namespace Tarn
