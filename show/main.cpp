// The program entry of mirvo-show.
#include "show/show.h"
#include "show/stamp_key.h"

int main(int argc, char* argv[]) {
  return RunShow(argc, argv, mirvo::StandardOutput(), mirvo::StandardError());
}
