// Resource identifiers of Sorvent's relay window and About box.
#pragma once

#define IDS_APP_TITLE 103
#define IDD_ABOUTBOX 103
#define IDM_ABOUT 104
#define IDM_EXIT 105
#define IDS_HELLO 106
#define IDI_SORVENT 107
#define IDI_SMALL 108
#define IDC_SORVENT 109
