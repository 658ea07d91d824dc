// The program entry of mirvo-show (Linux).
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

#include "show/show_linux.h"

namespace {

// Writes all of `data` to the descriptor `cookie` stands for, writing
// again where a signal interrupts a write. Returns the bytes written:
// fewer on a failure, which errno then gives.
ssize_t WriteAll(void* cookie, const char* data, size_t size) {
  const int fd = static_cast<int>(reinterpret_cast<intptr_t>(cookie));
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

// A stream on `fd` that goes on writing where a signal interrupts a
// write, as the C library's own streams do not: they drop the output.
// `fallback` when no stream can be made.
FILE* Output(int fd, FILE* fallback, int buffering) {
  const cookie_io_functions_t calls = {nullptr, WriteAll, nullptr, nullptr};
  FILE* stream = fopencookie(reinterpret_cast<void*>(intptr_t{fd}), "w", calls);
  if (!stream) return fallback;
  setvbuf(stream, nullptr, buffering, BUFSIZ);
  return stream;
}

}  // namespace

int main(int argc, char* argv[]) {
  return RunShow(argc, argv, Output(STDOUT_FILENO, stdout, _IOFBF),
                 Output(STDERR_FILENO, stderr, _IONBF));
}
