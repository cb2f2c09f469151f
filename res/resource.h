// Resource ids of quenlark.exe, shared by the .rc and the application code.
#pragma once

#define IDD_MAIN_DIALOG 102

#define IDI_APP_ICON 128

#define IDR_LIST_MENU 129
#define IDR_MAIN_ACCELERATORS 130

#define IDC_OPEN_LIB 1001
#define IDC_EXIT 1002
#define IDC_IMPORT_LIST 1003
#define IDC_STATIC -1

// Commands of the list's menu and keys.
#define ID_EDIT_COPY 32771
#define ID_EDIT_COPY_ALL 32772
#define ID_EDIT_FIND 32773
#define ID_EDIT_REPEAT 32774

// Message texts; %1 stands for the value the text names.
#define IDS_CANNOT_FIND 201
#define IDS_CANNOT_COPY 202
#define IDS_ONE_FILE_LEFT_OUT 203
#define IDS_FILES_LEFT_OUT 204
