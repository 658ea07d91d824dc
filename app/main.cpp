// The program entry of mirvo.
#include "app/entry.h"

// The framework's application object, with no name of its own.
CWinApp theApp;

int main(int argc, char* argv[], char* /*envp*/[]) {
  return RunMirvo(argc, argv, GetModuleHandleA(nullptr), GetCommandLineA());
}
