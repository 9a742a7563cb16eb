// The whole type layer in one include.
#pragma once

#include "DevicePath.h"
#include "GraphicsOutput.h"
#include "Guids.h"
#include "HiiImage.h"
#include "Hob.h"
#include "SimpleTextOut.h"
#include "SystemTable.h"
#include "UefiBase.h"
