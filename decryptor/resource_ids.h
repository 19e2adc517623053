/* Ids of vallix_win's resources, shared by vallix_win.rc and the dialog code
   (plain macros: the resource compiler reads this file too). */
#pragma once

#define IDI_VALLIX_WIN 101
#define IDD_PASSWORD 102
#define IDD_OVERWRITE 103
#define IDD_PROGRESS 104

#define IDC_PASSWORD 1001
#define IDC_APPLY_TO_ALL 1002
#define IDC_REPLACE 1003
#define IDC_CANCEL_ENTRY 1004
#define IDC_SAVE_AS 1005
#define IDC_TARGET 1006
#define IDC_PROGRESS_ITEM 1007
#define IDC_PROGRESS_BAR 1008
#define IDC_PROGRESS_FIGURES 1009
