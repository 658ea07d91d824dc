// What the POSIX stand-in needs that is Linux's own, gathered here so that a
// port to another system sees it in one place. Besides these, the store
// takes ENXIO from open(2) as the sign of a socket, as Linux gives it, and
// a close(2) that fails with EINTR as done, since Linux releases the
// descriptor whatever close returns.
#pragma once

namespace mirvo {

// Tries once to take a write lock on the whole of the open file `fd`, one
// that belongs to the open file itself (an open file description lock,
// F_OFD_SETLK): it lasts until the last descriptor of that open file is
// closed, and the kernel drops it when the process ends, however it ends.
// True when taken; false with errno EAGAIN or EACCES when another open
// file holds a lock on it, or another errno for any other failure.
bool TryLockWholeFile(int fd);

}  // namespace mirvo
