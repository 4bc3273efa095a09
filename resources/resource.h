// Resource names and control ids shared by the resource script and the dialog code. The dialogs
// are named resources; their control ids are fixed because translations and tests refer to them.
#pragma once

#define IDI_APP 100
#define IDB_SIDE 101

// STARTDLG
#define IDC_START_DESTINATION 101
#define IDC_START_BROWSE 102
#define IDC_START_TEXT 103
#define IDC_START_PROGRESS 104
#define IDC_START_PICTURE 105

// GETPASSWORD1
#define IDC_PASSWORD_EDIT 101
#define IDC_PASSWORD_FILE 102

// ASKNEXTVOL
#define IDC_VOLUME_NAME 101
#define IDC_VOLUME_BROWSE 102

// LICENSEDLG
#define IDC_LICENSE_TEXT 101
#define IDC_LICENSE_PICTURE 102

// REPLACEFILEDLG: the buttons' ids are their results minus 107, save Cancel.
#define IDC_REPLACE_NAME 101
#define IDC_REPLACE_OLD_ICON 102
#define IDC_REPLACE_NEW_ICON 103
#define IDC_REPLACE_OLD_SIZE 104
#define IDC_REPLACE_NEW_SIZE 105
#define IDC_REPLACE_OLD_TIME 106
#define IDC_REPLACE_NEW_TIME 107
#define IDC_REPLACE_YES 108
#define IDC_REPLACE_NO 109
#define IDC_REPLACE_RENAME 110
#define IDC_REPLACE_YES_ALL 111
#define IDC_REPLACE_NO_ALL 112
#define IDC_REPLACE_CANCEL 113

// RENAMEDLG
#define IDC_RENAME_OLD 101
#define IDC_RENAME_NEW 102
