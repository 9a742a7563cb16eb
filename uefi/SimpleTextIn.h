// EFI_SIMPLE_TEXT_INPUT_PROTOCOL: only the key event is used (to see when an
// application waits for the user); the members keep their places.
#pragma once

#include "UefiBase.h"

struct EFI_SIMPLE_TEXT_INPUT_PROTOCOL {
  VOID *Reset;
  VOID *ReadKeyStroke;
  EFI_EVENT WaitForKey;
};
static_assert(offsetof(EFI_SIMPLE_TEXT_INPUT_PROTOCOL, WaitForKey) == 16, "layout");
