// A loadable library that exports no factory.

extern "C" int TestEmptyLibraryMarker() { return 7; }
