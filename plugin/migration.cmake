qel_sources(qel_plugin MigrateSiloInstall.cpp MigrationPlan.cpp MigrationReport.cpp SiloMigration.cpp
    PLATFORM MoveFileReplacing.cpp)
