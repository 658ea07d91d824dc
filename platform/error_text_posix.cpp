/*
 * Gives the POSIX build Windows' wording for error codes, plus extra detail. ErrorText maps each
 * code to a fixed message; ErrorDetail prefers the registry store's account of its last failure
 * with that code, and falls back to fixed texts for running out of memory and for an unreadable
 * clock.
 */
#include "error_text.h"
#include "reg_store_posix.h"

// Windows' messages for the codes the POSIX stand-in gives.
LPCSTR ErrorText(LONG code) {
  // Every answer is a string literal with static storage, so nothing is allocated and the pointer
  // stays valid.
  switch (code) {
    case ERROR_SUCCESS:
      return "The operation completed successfully.";
    case ERROR_FILE_NOT_FOUND:
      return "The system cannot find the file specified.";
    case ERROR_PATH_NOT_FOUND:
      return "The system cannot find the path specified.";
    case ERROR_TOO_MANY_OPEN_FILES:
      return "The system cannot open the file.";
    case ERROR_ACCESS_DENIED:
      return "Access is denied.";
    case ERROR_INVALID_HANDLE:
      return "The handle is invalid.";
    case ERROR_OUTOFMEMORY:
      return "Not enough memory resources are available to complete this "
             "operation.";
    case ERROR_LOCK_VIOLATION:
      return "The process cannot access the file because another process has "
             "locked a portion of the file.";
    case ERROR_FILE_EXISTS:
      return "The file exists.";
    case ERROR_INVALID_PARAMETER:
      return "The parameter is incorrect.";
    case ERROR_DISK_FULL:
      return "There is not enough space on the disk.";
    case ERROR_BAD_PATHNAME:
      return "The specified path is invalid.";
    case ERROR_BUSY:
      return "The requested resource is in use.";
    case ERROR_FILENAME_EXCED_RANGE:
      return "The filename or extension is too long.";
    case ERROR_FILE_TOO_LARGE:
      return "The file size exceeds the limit allowed and cannot be saved.";
    case ERROR_MORE_DATA:
      return "More data is available.";
    case ERROR_NOACCESS:
      return "Invalid access to memory location.";
    case ERROR_INVALID_TIME:
      return "The specified time is invalid.";
    case ERROR_CANT_RESOLVE_FILENAME:
      return "The name of the file cannot be resolved by the system.";
    case ERROR_BADDB:
      return "The configuration registry database is corrupt.";
    case ERROR_REGISTRY_IO_FAILED:
      return "An I/O operation initiated by the registry failed unrecoverably.";
    case ERROR_KEY_DELETED:
      return "Illegal operation attempted on a registry key that has been "
             "marked "
             "for deletion.";
    // Any code not listed here gets this generic text.
    default:
      return "Unknown error.";
  }
}

LPCSTR ErrorDetail(LONG code) {
  // The store's own account wins; an empty answer from it falls through to the fixed texts below.
  LPCSTR detail = mirvo::RegStoreFailure(code);
  if (*detail) return detail;
  switch (code) {
    case ERROR_OUTOFMEMORY:
      // Memory ran out outside the store's own steps: the store is named
      // all the same, as the file the run was working on.
      return mirvo::RegStoreOutOfMemory();
    // WriteTimeStamp returns this code for a clock reading of month 0, before it creates any key.
    case ERROR_INVALID_TIME:
      return "read the clock: the system gave no local date and time for "
             "its current time; nothing was stored";
    // With an empty detail, RunMirvo prints no "; " separator after the error number.
    default:
      return "";
  }
}
