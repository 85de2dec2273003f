qel_sources(qel_sdk TelemetryEventData.cpp TelemetrySender.cpp)
