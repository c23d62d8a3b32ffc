// Device interface paths of the tests: tokens as the token manager returns
// them and interfaces as broadcasts carry them.
#pragma once

#include <string>

namespace daemontest {

// Storage token (disk interface, "helmark" in its path) and HID token ("vid_5e7d").
const std::string kTokenA =
    "\\\\?\\USBSTOR#Disk&Ven_Helmark&Prod_Token_A#A001#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
const std::string kTokenB =
    "\\\\?\\HID#VID_5E7D&PID_0A0B#B002#{4D1E55B2-F16F-11CF-88CB-001111000030}";

// A token whose provider the token manager does not find compatible.
const std::string kForeignToken =
    "\\\\?\\USBSTOR#Disk&Ven_Other&Prod_Token#E008#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";

// Interfaces that pass the path rules, one per rule of the non-reader classes.
const std::string kHidToken = kTokenB;
const std::string kDiskToken = kTokenA;
const std::string kCdromToken =
    "\\\\?\\USBSTOR#CdRom&Ven_Helmark&Prod_Token_C#C003#{53F56308-B6BF-11D0-94F2-00A0C91EFB8B}";
const std::string kClass1181Token =
    "\\\\?\\USB#VID_1234&PID_5678#D004#{1181F4A0-F284-11D2-9068-00609797EA5A}";
const std::string kReaderToken =
    "\\\\?\\USB#VID_5E7D&PID_0C0D#R005#{50DD5230-BA8A-11D1-BF5D-0000F805F530}";

// Interfaces that pass no rule outside pre-2000 mode.
const std::string kForeignHid =
    "\\\\?\\HID#VID_046D&PID_C077#F006#{4d1e55b2-f16f-11cf-88cb-001111000030}";
const std::string kForeignDisk =
    "\\\\?\\USBSTOR#Disk&Ven_Other&Prod_Stick#F007#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";

inline std::string Lower(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

}  // namespace daemontest
