// EFI_LOADED_IMAGE_PROTOCOL: where an image was loaded from.
#pragma once

#include "DevicePath.h"
#include "SystemTable.h"
#include "UefiBase.h"

// Lays out the record the firmware attaches to each loaded image handle, linking the image to its
// source device and path, its load options and its place in memory.
struct EFI_LOADED_IMAGE_PROTOCOL {
  UINT32 Revision;
  EFI_HANDLE ParentHandle;
  EFI_SYSTEM_TABLE *SystemTable;
  EFI_HANDLE DeviceHandle;
  EFI_DEVICE_PATH_PROTOCOL *FilePath;
  VOID *Reserved;
  // Counted in bytes, not characters; four bytes of padding follow so that LoadOptions is aligned
  // at 56.
  UINT32 LoadOptionsSize;
  VOID *LoadOptions;
  VOID *ImageBase;
  UINT64 ImageSize;
  EFI_MEMORY_TYPE ImageCodeType;
  EFI_MEMORY_TYPE ImageDataType;
  EFI_IMAGE_UNLOAD Unload;
};
static_assert(offsetof(EFI_LOADED_IMAGE_PROTOCOL, ParentHandle) == 8, "layout");
static_assert(offsetof(EFI_LOADED_IMAGE_PROTOCOL, DeviceHandle) == 24, "layout");
static_assert(offsetof(EFI_LOADED_IMAGE_PROTOCOL, LoadOptionsSize) == 48, "layout");
static_assert(offsetof(EFI_LOADED_IMAGE_PROTOCOL, ImageBase) == 64, "layout");
static_assert(offsetof(EFI_LOADED_IMAGE_PROTOCOL, ImageCodeType) == 80, "layout");
static_assert(offsetof(EFI_LOADED_IMAGE_PROTOCOL, Unload) == 88, "layout");
static_assert(sizeof(EFI_LOADED_IMAGE_PROTOCOL) == 96, "layout");
