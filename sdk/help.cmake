qel_sources(qel_sdk
    ApiHelp.cpp
    Epytext.cpp
    HelpTypes.cpp
)
