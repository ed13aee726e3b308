/* The module's version block, read by Vemra.rc and by the module check. */
#pragma once

#define VEMRA_FIXED_VERSION_MAJOR 1
#define VEMRA_FIXED_VERSION_MINOR 1
#define VEMRA_FIXED_VERSION_BUILD 0
#define VEMRA_FIXED_VERSION_REVISION 0

/* English (United States), Unicode. */
#define VEMRA_VERSION_LANGUAGE 0x0409
#define VEMRA_VERSION_CODEPAGE 1200
#define VEMRA_VERSION_TABLE "040904B0"

/* The string table in its order: X(key, value) per entry. */
#define VEMRA_VERSION_STRINGS(X)       \
  X("CompanyName", "Vemra developers") \
  X("ProductName", "Vemra v1.10")      \
  X("FileVersion", "1.01")             \
  X("ProductVersion", "1.01")          \
  X("InternalName", "Vemra")           \
  X("OriginalFilename", "Vemra.dll")   \
  X("OLESelfRegister", "")
