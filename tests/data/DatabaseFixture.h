/*
 * Gives database tests a temporary path, the functions under test to open it, and a plain SQLite
 * connection to prepare or inspect the file from outside.
 */
#pragma once

#include <sqlite3.h>

#include <string>

#include "core/Ownership.h"
#include "data/OpenPatchDatabase.h"
#include "tests/support/Assertions.h"
#include "tests/support/TestFiles.h"

namespace Tarn::Testing {

// A connection of the test's own, which shares no code with the product.
class RawDatabase {
public:
    explicit RawDatabase(const std::string& path) {
        sqlite3* connection = nullptr;
        // SQLite usually hands out a connection even when opening fails, and it must be closed
        // too, so it is owned in either case.
        EXPECT_EQ(sqlite3_open(path.c_str(), &connection), SQLITE_OK);
        connection_.reset(connection);
    }

    // Every column of every row, each followed by "|".
    std::string Run(const std::string& sql) {
        const auto append = [](void* output, int count, char** columns, char**) {
            // A row of 1 and x becomes "1|x|", with nothing between rows.
            for (int i = 0; i < count; ++i) static_cast<std::string*>(output)->append(columns[i]).append("|");
            return 0;
        };
        std::string output;
        EXPECT_EQ(sqlite3_exec(connection_.get(), sql.c_str(), append, &output, nullptr), SQLITE_OK)
            << sqlite3_errmsg(connection_.get());
        return output;
    }

private:
    Owned<sqlite3, sqlite3_close> connection_;
};

class DatabaseFixture : public testing::Test {
protected:
    auto OpenReadWrite(bool checkUncleanClose = true) {
        return OpenPatchDatabaseReadWrite({}, path, checkUncleanClose);
    }
    auto OpenReadOnly(bool checkUncleanClose = true) { return OpenPatchDatabaseReadOnly({}, path, checkUncleanClose); }
    // The connection is closed when the statement ends, so it holds no lock during later calls.
    std::string Sql(const std::string& sql) { return RawDatabase(path).Run(sql); }

    TempDirectory dir;
    // Built from dir, and so declared after it.
    const std::string path = dir / "spiél.db";
    const std::string journal = path + "-journal";
};

}  // namespace Tarn::Testing
