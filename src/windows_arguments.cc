// MinGW's start-up code expands wildcards in the command line unless the program says no: the
// archive's path must arrive exactly as it was typed.
extern "C" {
int _CRT_glob = 0;
}
