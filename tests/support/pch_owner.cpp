// The program that makes one of the test programs' precompiled headers (tests/CMakeLists.txt):
// it is compiled as they are and does nothing.
int main() { return 0; }
