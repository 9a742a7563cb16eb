// Base types, status codes and GUIDs of the UEFI specification, as both builds
// see them. The firmware build targets x86_64-unknown-windows, whose calling
// convention is already the firmware's; the host build marks every service
// and protocol member ms_abi so that the simulator speaks the same convention.
#pragma once

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) || defined(__MINGW32__) || defined(SPLASH_FIRMWARE)
#define EFIAPI
#else
// Without it a host compiler would use the System V convention, which passes arguments in other
// registers, and calls between the two sides would read the wrong values.
#define EFIAPI __attribute__((ms_abi))
#endif

#define IN
#define OUT
#define OPTIONAL
#define CONST const

typedef uint8_t UINT8;
typedef int8_t INT8;
typedef uint16_t UINT16;
typedef int16_t INT16;
typedef uint32_t UINT32;
typedef int32_t INT32;
typedef uint64_t UINT64;
typedef int64_t INT64;
typedef uint64_t UINTN;
typedef int64_t INTN;
// One byte and not a C++ bool: converting a wider value keeps its low byte, so 0x100 becomes
// FALSE. Compare first, then assign.
typedef uint8_t BOOLEAN;
typedef char CHAR8;
// Being char16_t, it accepts u"" literals directly, unlike a UINT16.
typedef char16_t CHAR16;
typedef void VOID;

typedef UINTN EFI_STATUS;
typedef VOID *EFI_HANDLE;
typedef VOID *EFI_EVENT;
typedef UINTN EFI_TPL;
typedef UINT64 EFI_PHYSICAL_ADDRESS;
typedef UINT64 EFI_VIRTUAL_ADDRESS;
typedef VOID *EFI_HII_HANDLE;
typedef UINT16 EFI_IMAGE_ID;
typedef UINT32 EFI_BOOT_MODE;

// UINTN is fixed at 64 bits above, so a 32-bit build has to stop here instead of producing wrong
// layouts.
static_assert(sizeof(UINTN) == sizeof(void *), "x86-64 only");
static_assert(sizeof(CHAR16) == 2, "UCS-2 characters");

#define TRUE ((BOOLEAN)1)
#define FALSE ((BOOLEAN)0)

// The first three fields are little-endian integers and Data4 is plain bytes, so the order in
// memory differs from the printed form for the first half.
struct EFI_GUID {
  UINT32 Data1;
  UINT16 Data2;
  UINT16 Data3;
  UINT8 Data4[8];
};
static_assert(sizeof(EFI_GUID) == 16, "EFI_GUID layout");
static_assert(offsetof(EFI_GUID, Data4) == 8, "EFI_GUID layout");

#define EFI_MAX_BIT 0x8000000000000000ULL
// Sets the top bit to mark an error: EFIERR(14) is 0x800000000000000E. Compare a status with the
// named constant, never with the bare number.
#define EFIERR(a) (EFI_MAX_BIT | (a))
// Tests the top bit as a sign. Success and the warnings below are non-negative, so they don't
// count as errors, and code that cares about a warning must check for it separately.
#define EFI_ERROR(a) (((INTN)(EFI_STATUS)(a)) < 0)

#define EFI_SUCCESS 0ULL
#define EFI_LOAD_ERROR EFIERR(1)
#define EFI_INVALID_PARAMETER EFIERR(2)
#define EFI_UNSUPPORTED EFIERR(3)
#define EFI_BAD_BUFFER_SIZE EFIERR(4)
#define EFI_BUFFER_TOO_SMALL EFIERR(5)
#define EFI_NOT_READY EFIERR(6)
#define EFI_DEVICE_ERROR EFIERR(7)
#define EFI_WRITE_PROTECTED EFIERR(8)
#define EFI_OUT_OF_RESOURCES EFIERR(9)
#define EFI_VOLUME_CORRUPTED EFIERR(10)
#define EFI_VOLUME_FULL EFIERR(11)
#define EFI_NO_MEDIA EFIERR(12)
#define EFI_MEDIA_CHANGED EFIERR(13)
#define EFI_NOT_FOUND EFIERR(14)
#define EFI_ACCESS_DENIED EFIERR(15)
#define EFI_NO_RESPONSE EFIERR(16)
#define EFI_NO_MAPPING EFIERR(17)
#define EFI_TIMEOUT EFIERR(18)
#define EFI_NOT_STARTED EFIERR(19)
#define EFI_ALREADY_STARTED EFIERR(20)
#define EFI_ABORTED EFIERR(21)
#define EFI_ICMP_ERROR EFIERR(22)
#define EFI_TFTP_ERROR EFIERR(23)
#define EFI_PROTOCOL_ERROR EFIERR(24)
#define EFI_INCOMPATIBLE_VERSION EFIERR(25)
#define EFI_SECURITY_VIOLATION EFIERR(26)
#define EFI_CRC_ERROR EFIERR(27)
#define EFI_END_OF_FILE EFIERR(31)
#define EFI_COMPROMISED_DATA EFIERR(33)

#define EFI_WARN_UNKNOWN_GLYPH 1ULL
#define EFI_WARN_DELETE_FAILURE 2ULL
#define EFI_WARN_WRITE_FAILURE 3ULL
#define EFI_WARN_BUFFER_TOO_SMALL 4ULL

// Task priority levels and event types.
#define TPL_APPLICATION 4
#define TPL_CALLBACK 8
#define TPL_NOTIFY 16
#define TPL_HIGH_LEVEL 31

#define EVT_TIMER 0x80000000U
#define EVT_RUNTIME 0x40000000U
#define EVT_NOTIFY_WAIT 0x00000100U
// A notification bit that the two signal event types below already contain; they are complete type
// values.
#define EVT_NOTIFY_SIGNAL 0x00000200U
#define EVT_SIGNAL_EXIT_BOOT_SERVICES 0x00000201U
#define EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE 0x60000202U

// Must be declared EFIAPI, because the firmware makes the call; Context is the pointer given when
// the event was created.
typedef VOID(EFIAPI *EFI_EVENT_NOTIFY)(EFI_EVENT Event, VOID *Context);

// Boot modes of the PI specification that the driver tests.
#define BOOT_WITH_FULL_CONFIGURATION 0x00
#define BOOT_ON_S4_RESUME 0x05
#define BOOT_ON_FLASH_UPDATE 0x12

// Memory types.
enum EFI_MEMORY_TYPE : UINT32 {
  // Values follow from position, starting at 0, so EfiConventionalMemory is 7. Inserting or
  // reordering entries would change what the firmware is asked for.
  EfiReservedMemoryType,
  EfiLoaderCode,
  EfiLoaderData,
  EfiBootServicesCode,
  EfiBootServicesData,
  EfiRuntimeServicesCode,
  EfiRuntimeServicesData,
  EfiConventionalMemory,
  EfiUnusableMemory,
  EfiACPIReclaimMemory,
  EfiACPIMemoryNVS,
  EfiMemoryMappedIO,
  EfiMemoryMappedIOPortSpace,
  EfiPalCode,
  EfiPersistentMemory,
  EfiMaxMemoryType
};
static_assert(sizeof(EFI_MEMORY_TYPE) == 4, "enums are 32-bit in UEFI");

// Variable attributes.
#define EFI_VARIABLE_NON_VOLATILE 0x00000001U
#define EFI_VARIABLE_BOOTSERVICE_ACCESS 0x00000002U
#define EFI_VARIABLE_RUNTIME_ACCESS 0x00000004U
#define EFI_VARIABLE_HARDWARE_ERROR_RECORD 0x00000008U
#define EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS 0x00000010U
#define EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS 0x00000020U
#define EFI_VARIABLE_APPEND_WRITE 0x00000040U

// Compares the contents, not the addresses, and dereferences both pointers at once, so neither may
// be null.
static inline bool EfiGuidEqual(const EFI_GUID *A, const EFI_GUID *B) {
  const UINT8 *X = reinterpret_cast<const UINT8 *>(A);
  const UINT8 *Y = reinterpret_cast<const UINT8 *>(B);
  // EFI_GUID has no padding (4 + 2 + 2 + 8 = 16), so a byte-by-byte comparison covers exactly its
  // fields.
  for (UINTN Index = 0; Index < sizeof(EFI_GUID); Index++) {
    if (X[Index] != Y[Index]) {
      return false;
    }
  }
  return true;
}
