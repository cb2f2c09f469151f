// Resource ids of quenlark.exe, shared by the .rc and the application code.
#pragma once

#define IDD_MAIN_DIALOG 102

#define IDI_APP_ICON 128

#define IDC_OPEN_LIB 1001
#define IDC_EXIT 1002
#define IDC_IMPORT_LIST 1003
#define IDC_STATIC -1
