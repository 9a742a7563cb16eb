// Whole-file reads from the volume the harness itself was loaded from.
#include "Harness.h"

// Loads a file into pool memory in one go: the harness's own image handle leads to its device, the
// device to its file system, and the opened root to the file. The caller gets a buffer to release
// with FreePool, or an error with NULL and size 0.
#define ESP_PATH_CAPACITY 128
// Nothing the bench stores on the volume comes near this; a larger size means
// a wrong file rather than a bigger test.
#define ESP_FILE_LIMIT (64u * 1024u * 1024u)

static EFI_STATUS OpenRoot(EFI_FILE_PROTOCOL **Root) {
  EFI_LOADED_IMAGE_PROTOCOL *LoadedImage = NULL;
  EFI_STATUS Status = gBS->HandleProtocol(gImageHandle, &gEfiLoadedImageProtocolGuid,
                                          reinterpret_cast<VOID **>(&LoadedImage));
  // A success that yields no interface becomes EFI_NOT_FOUND, so callers need to test only the
  // status.
  if (EFI_ERROR(Status) || LoadedImage == NULL) {
    return EFI_ERROR(Status) ? Status : EFI_NOT_FOUND;
  }
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *FileSystem = NULL;
  Status = gBS->HandleProtocol(LoadedImage->DeviceHandle, &gEfiSimpleFileSystemProtocolGuid,
                               reinterpret_cast<VOID **>(&FileSystem));
  if (EFI_ERROR(Status) || FileSystem == NULL) {
    return EFI_ERROR(Status) ? Status : EFI_NOT_FOUND;
  }
  return FileSystem->OpenVolume(FileSystem, Root);
}

EFI_STATUS ReadEspFile(const char *Path, UINT8 **Data, UINTN *Size) {
  *Data = NULL;
  *Size = 0;
  CHAR16 WidePath[ESP_PATH_CAPACITY];
  // The terminator counts too, so the longest path is 127 characters.
  if (AsciiLength(Path) + 1 > ESP_PATH_CAPACITY) {
    return EFI_INVALID_PARAMETER;
  }
  AsciiToUcs2(Path, WidePath, ESP_PATH_CAPACITY);
  for (UINTN Index = 0; WidePath[Index] != 0; Index++) {
    // EFI file paths separate directories with backslashes; scenario paths may use either slash.
    if (WidePath[Index] == '/') {
      WidePath[Index] = '\\';
    }
  }

  EFI_FILE_PROTOCOL *Root = NULL;
  EFI_STATUS Status = OpenRoot(&Root);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_FILE_PROTOCOL *File = NULL;
  Status = Root->Open(Root, &File, WidePath, EFI_FILE_MODE_READ, 0);
  // The open file does not depend on the root handle, so the root is closed here for both
  // outcomes.
  Root->Close(Root);
  if (EFI_ERROR(Status)) {
    return Status;
  }

  UINT64 Info[64]; // EFI_FILE_INFO with room for the name, 8-byte aligned
  UINTN InfoSize = sizeof(Info);
  UINT8 *Buffer = NULL;
  Status = File->GetInfo(File, &gEfiFileInfoGuid, &InfoSize, Info);
  if (!EFI_ERROR(Status)) {
    UINT64 FileSize = reinterpret_cast<EFI_FILE_INFO *>(Info)->FileSize;
    if (FileSize > ESP_FILE_LIMIT) {
      Status = EFI_BAD_BUFFER_SIZE;
    } else {
      // The extra zero byte ends text files as strings and gives an empty file a non-NULL buffer;
      // it is not counted in Size.
      Buffer = static_cast<UINT8 *>(AllocateZeroPool((UINTN)FileSize + 1));
      if (Buffer == NULL) {
        Status = EFI_OUT_OF_RESOURCES;
      } else {
        UINTN ReadSize = (UINTN)FileSize;
        Status = File->Read(File, &ReadSize, Buffer);
        // Read reports success even when it stops early at the end of the file, so a short count
        // is turned into an error.
        if (!EFI_ERROR(Status) && ReadSize != FileSize) {
          Status = EFI_VOLUME_CORRUPTED;
        }
        if (EFI_ERROR(Status)) {
          FreePool(Buffer);
          Buffer = NULL;
        } else {
          *Data = Buffer;
          *Size = ReadSize;
        }
      }
    }
  }
  File->Close(File);
  return Status;
}
