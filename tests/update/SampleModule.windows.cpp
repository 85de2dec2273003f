// A DLL as the toolchain links it, for the PE chunker to cut.

extern "C" __declspec(dllexport) int SampleExport() { return 1; }
