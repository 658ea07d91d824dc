// The program entry of mirvo-show (Linux).
#include "show/show.h"

int main(int argc, char* argv[]) { return RunShow(argc, argv, stdout, stderr); }
