qel_add_library(qel_test_servers
    HttpMessages.cpp LighttpdServer.cpp NginxServer.cpp ScriptedServer.cpp ServerConnection.cpp TestCertificates.cpp TlsChannel.cpp
    PLATFORM ServerPlatform.cpp)
target_link_libraries(qel_test_servers PUBLIC qel_download qel_test_support PRIVATE dep::ssl dep::uv)
