// Scenario file parser.
#include "Scenario.h"

// Turns the text of a scenario file into a SCENARIO record without copying any strings: line ends,
// '=' signs and trailing blanks are overwritten with NULs, and the record keeps pointers into that
// same buffer. ParseScenario cuts out one line at a time, splits it into key and value with Trim,
// and passes var. keys to ParseVariable, which takes the firmware name and GUID from a fixed
// table. A bad line is reported and parsing goes on, so one run can show several faults while the
// error status sticks.
struct KNOWN_VARIABLE {
  const char *AsciiName;
  const CHAR16 *Name;
  const EFI_GUID *Guid;
};

static const KNOWN_VARIABLE mKnownVariables[] = {
    {"TBQ", SPLASH_LOGO_POLICY_VARIABLE, &gPlatformConfigVariableGuid},
    {"MorvexConfig", SPLASH_PLATFORM_CONFIG_VARIABLE, &gPlatformConfigVariableGuid},
    {"SplashLogoPackage", SPLASH_LOGO_PACKAGE_VARIABLE, &gSplashLogoVariableGuid},
};

// Skips leading blanks by moving the pointer and cuts trailing ones in place, so the result may
// start inside Text. Dropping '\r' lets files with CRLF line ends parse alike.
static char *Trim(char *Text) {
  while (*Text == ' ' || *Text == '\t') {
    Text++;
  }
  UINTN Length = AsciiLength(Text);
  while (Length > 0 && (Text[Length - 1] == ' ' || Text[Length - 1] == '\t' ||
                        Text[Length - 1] == '\r')) {
    Text[--Length] = '\0';
  }
  return Text;
}

static BOOLEAN ParseVariable(const char *Name, const char *Value, SCENARIO *Scenario) {
  const KNOWN_VARIABLE *Known = NULL;
  for (UINTN Index = 0; Index < sizeof(mKnownVariables) / sizeof(mKnownVariables[0]); Index++) {
    if (AsciiEqual(Name, mKnownVariables[Index].AsciiName)) {
      Known = &mKnownVariables[Index];
    }
  }
  if (Known == NULL || Scenario->VariableCount >= SCENARIO_MAX_VARIABLES) {
    return FALSE;
  }
  SCENARIO_VARIABLE *Variable = &Scenario->Variables[Scenario->VariableCount];
  if (AsciiEqual(Value, "absent")) {
    Variable->Kind = ValueAbsent;
    Variable->Value = "";
  } else if (AsciiStartsWith(Value, "hex:")) {
    Variable->Kind = ValueHex;
    // Only the prefix is checked here: "hex:01ff" is stored as "01ff", its digits unexamined.
    Variable->Value = Value + 4;
  } else if (AsciiStartsWith(Value, "file:")) {
    Variable->Kind = ValueFile;
    Variable->Value = Value + 5;
  } else {
    return FALSE;
  }
  Variable->Name = Known->Name;
  Variable->AsciiName = Known->AsciiName;
  Variable->Guid = Known->Guid;
  // Counted only once the slot is complete, so a refused value leaves it free for the next
  // variable.
  Scenario->VariableCount++;
  return TRUE;
}

// attr.NAME=value, after var.NAME.
static BOOLEAN ParseAttributes(const char *Name, const char *Value, SCENARIO *Scenario) {
  UINT64 Number = 0;
  if (!ParseNumber(Value, &Number) || Number == 0 || Number > 0xFFFFFFFFu) {
    return FALSE;
  }
  for (UINTN Index = 0; Index < Scenario->VariableCount; Index++) {
    if (AsciiEqual(Name, Scenario->Variables[Index].AsciiName)) {
      Scenario->Variables[Index].Attributes = (UINT32)Number;
      return TRUE;
    }
  }
  return FALSE;
}

EFI_STATUS ParseScenario(char *Text, SCENARIO *Scenario) {
  *Scenario = SCENARIO{};
  Scenario->Name = "unnamed";
  Scenario->Driver = "\\SPLASHFT\\SPLASHDXE.EFI";
  Scenario->ShotWaitSeconds = 30;
  EFI_STATUS Status = EFI_SUCCESS;
  UINTN LineNumber = 0;
  char *Cursor = Text;
  while (*Cursor != '\0') {
    char *Line = Cursor;
    while (*Cursor != '\0' && *Cursor != '\n') {
      Cursor++;
    }
    if (*Cursor == '\n') {
      *Cursor++ = '\0';
    }
    LineNumber++;
    Line = Trim(Line);
    if (*Line == '\0' || *Line == '#') {
      continue;
    }
    char *Equals = Line;
    while (*Equals != '\0' && *Equals != '=') {
      Equals++;
    }
    if (*Equals != '=') {
      Report("SCENARIO error line %u: no '='", (UINT64)LineNumber);
      Status = EFI_INVALID_PARAMETER;
      continue;
    }
    *Equals = '\0';
    char *Key = Trim(Line);
    char *Value = Trim(Equals + 1);
    UINT64 Number = 0;
    BOOLEAN Good = TRUE;
    if (AsciiEqual(Key, "name")) {
      Scenario->Name = Value;
    } else if (AsciiEqual(Key, "driver")) {
      Scenario->Driver = Value;
    } else if (AsciiEqual(Key, "bootmode")) {
      Good = ParseNumber(Value, &Number) && Number <= 0xFFFFFFFFu;
      Scenario->HasBootMode = Good;
      Scenario->BootMode = (UINT32)Number;
    } else if (AsciiEqual(Key, "revision")) {
      Good = ParseNumber(Value, &Number) && Number <= 0xFFFFFFFFu;
      Scenario->HasRevision = Good;
      Scenario->Revision = (UINT32)Number;
    } else if (AsciiEqual(Key, "cmos6a")) {
      Good = ParseNumber(Value, &Number) && Number <= 0xFF;
      Scenario->HasCmos6A = Good;
      Scenario->Cmos6A = (UINT8)Number;
    } else if (AsciiEqual(Key, "shotwait")) {
      Good = ParseNumber(Value, &Number) && Number >= 1 && Number <= 600;
      Scenario->ShotWaitSeconds = Number;
    } else if (AsciiEqual(Key, "platform")) {
      Good = AsciiEqual(Value, "thin") || AsciiEqual(Value, "checked") ||
             AsciiEqual(Value, "jpeg");
      Scenario->ThinPlatform = AsciiEqual(Value, "thin");
      Scenario->JpegDecoderFirst = AsciiEqual(Value, "jpeg");
    } else if (AsciiEqual(Key, "hiidb")) {
      Good = AsciiEqual(Value, "0") || AsciiEqual(Value, "1");
      Scenario->ReportHiiBefore = AsciiEqual(Value, "1");
    } else if (AsciiEqual(Key, "failfirst")) {
      Good = AsciiEqual(Value, "0") || AsciiEqual(Value, "1");
      Scenario->FailingOptionFirst = AsciiEqual(Value, "1");
    } else if (AsciiStartsWith(Key, "var.")) {
      Good = ParseVariable(Key + 4, Value, Scenario);
    } else if (AsciiStartsWith(Key, "attr.")) {
      Good = ParseAttributes(Key + 5, Value, Scenario);
    } else if (AsciiEqual(Key, "step")) {
      Good = Scenario->StepCount < SCENARIO_MAX_STEPS && *Value != '\0';
      if (Good) {
        Scenario->Steps[Scenario->StepCount++] = Value;
      }
    } else {
      Report("SCENARIO error line %u: unknown key %s", (UINT64)LineNumber, Key);
      Status = EFI_INVALID_PARAMETER;
      continue;
    }
    if (!Good) {
      Report("SCENARIO error line %u: bad value for %s: %s", (UINT64)LineNumber, Key, Value);
      Status = EFI_INVALID_PARAMETER;
    }
  }
  return Status;
}
