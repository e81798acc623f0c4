// MinGW-w64's start-up code splits the command line into the arguments and expands the wildcards
// in them when `_dowildcard` is not 0. This definition stands in for the C runtime library's own
// and keeps it 0, whatever default that library was built with: the archive's path arrives
// exactly as it was typed.
extern "C" {
int _dowildcard = 0;
}
