qel_sources(qel_plugin ActionProgress.cpp Notifications.cpp StatePublisher.cpp)
