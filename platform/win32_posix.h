// A stand-in for the few Windows calls the tool makes, for POSIX systems.
//
// Types, constants and error numbers are Windows' own, and every call has the
// Windows signature and gives the Windows result, so code written against
// <windows.h> builds and behaves the same here.
//
// The registry behind these calls is a store of plain REGEDIT4 files; see
// reg_store_posix.h for where it lives and what it guarantees. Written for
// Linux with glibc: what is Linux's own is gathered in linux.h.
#pragma once

#include <cstddef>
#include <cstdint>

#define WINAPI

typedef int BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;  // 32 bits, as on Windows, not the host's long
typedef void VOID;
typedef char CHAR;
typedef CHAR* LPSTR;
typedef const CHAR* LPCSTR;
typedef BYTE* LPBYTE;
typedef DWORD* LPDWORD;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

typedef struct HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
typedef struct HKEY__* HKEY;
typedef HKEY* PHKEY;

#define HKEY_LOCAL_MACHINE ((HKEY)(uintptr_t)0x80000002u)

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_MULTI_SZ 7
#define REG_QWORD 11

#define ERROR_SUCCESS 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_TOO_MANY_OPEN_FILES 4L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_OUTOFMEMORY 14L
#define ERROR_LOCK_VIOLATION 33L
#define ERROR_FILE_EXISTS 80L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_DISK_FULL 112L
#define ERROR_BAD_PATHNAME 161L
#define ERROR_BUSY 170L
#define ERROR_FILENAME_EXCED_RANGE 206L
#define ERROR_FILE_TOO_LARGE 223L
#define ERROR_MORE_DATA 234L
#define ERROR_NO_MORE_ITEMS 259L
#define ERROR_NOACCESS 998L
#define ERROR_BADDB 1009L
#define ERROR_REGISTRY_IO_FAILED 1016L
#define ERROR_KEY_DELETED 1018L
#define ERROR_INVALID_TIME 1901L
#define ERROR_CANT_RESOLVE_FILENAME 1921L

typedef struct _SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
} SYSTEMTIME, *LPSYSTEMTIME;

// Creates the key `lpSubKey` below `hKey`, with every missing key on the way,
// or opens it when it exists, and hands back a new handle in *phkResult.
// A null or empty `lpSubKey` opens `hKey` itself: a root's handle is handed
// back as it is, any other key gets a new handle.
LONG WINAPI RegCreateKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult);

// Stores `cbData` bytes of type `dwType` as the value `lpValueName` of the
// key, replacing a value of that name; a null or empty name is the key's
// unnamed value. A string type whose count leaves out the terminating zero
// gets it: when the last counted byte is not zero, the byte after the count
// is read, and the zero is added when that byte is one.
LONG WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved,
                           DWORD dwType, const BYTE* lpData, DWORD cbData);

// Reads the value `lpValueName`. With `lpData` null only the size is given
// (0 for a missing value); a buffer too small gives ERROR_MORE_DATA and the
// size needed. The size is read before the type is written. A string that
// does not end in a zero gets one after it, uncounted, where there is room.
LONG WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved,
                             LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);

// Reads the name, type and data of the key's value number `dwIndex`, in
// the order the values were first created; ERROR_NO_MORE_ITEMS past the
// last. Sizes work as in RegQueryValueExA; the name's size counts characters
// and, on the way in, room for the terminating zero.
LONG WINAPI RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName,
                          LPDWORD lpcchValueName, LPDWORD lpReserved,
                          LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);

// Releases a handle from RegCreateKeyA. The predefined roots stay valid.
LONG WINAPI RegCloseKey(HKEY hKey);

// The local date and time, in the zone that TZ names. Every field is 0 when
// the clock cannot be read, which no real reading gives (wMonth is 1 to 12).
VOID WINAPI GetLocalTime(LPSYSTEMTIME lpSystemTime);

// With a null name, a handle for the program itself; null otherwise.
HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName);

// The process's whole command line, as the process was started with it:
// arguments joined by blanks and quoted where they hold blanks. Null only
// when there was no memory to hold it, or when a closed standard
// descriptor could not be opened on /dev/null at the start.
LPSTR WINAPI GetCommandLineA(void);
