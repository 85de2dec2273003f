qel_sources(qel_sdk ExternalWebRequest.cpp Remoting.cpp)
