// Resource ids of Dalmere.
#pragma once

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_KEYDAEMON_DIALOG 102
#define IDR_MAINFRAME 129
