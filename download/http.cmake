qel_sources(qel_download
    Certificates.cpp ClientSetup.cpp CurlLoop.cpp HttpClient.cpp HttpTransfer.cpp Networking.cpp Socket.cpp
    PLATFORM SystemRootStore.cpp)
qel_embed_file(qel_download kBuiltinCaBundle ${QEL_CA_BUNDLE})

if(WIN32)
    # See LibuvHooks.cpp. The replacements are asked for by name, as libuv is linked after them.
    qel_sources(qel_download windows/LibuvHooks.cpp)
    foreach(hook uv__signals_init uv__console_init uv__init_detect_system_wakeup)
        target_link_options(qel_download INTERFACE -Wl,--wrap=${hook},--undefined=___wrap_${hook})
    endforeach()
endif()
