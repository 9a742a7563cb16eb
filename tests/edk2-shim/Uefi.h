/* The few MdePkg base types SplashPkg's C headers stand on, for compiling
   those headers on the host. Written from the UEFI specification's data
   types; the EDK II build of the bench's C module checks the same headers
   against MdePkg itself. */
#ifndef SPLASH_TEST_SHIM_UEFI_H_
#define SPLASH_TEST_SHIM_UEFI_H_

#include <stdint.h>

typedef uint8_t UINT8;
typedef uint16_t UINT16;
typedef uint32_t UINT32;
typedef uint64_t UINT64;
typedef uint64_t UINTN;
typedef unsigned short CHAR16;
typedef unsigned char BOOLEAN;
typedef void VOID;
typedef UINTN EFI_STATUS;
typedef VOID *EFI_HANDLE;
typedef VOID *EFI_EVENT;
typedef VOID *EFI_HII_HANDLE;

typedef struct {
  UINT32 Data1;
  UINT16 Data2;
  UINT16 Data3;
  UINT8 Data4[8];
} EFI_GUID;

#define IN
#define OUT
#define OPTIONAL
#define CONST const
/* The host build gives every protocol member the firmware's convention. */
#define EFIAPI __attribute__((ms_abi))

#endif
