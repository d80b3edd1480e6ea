#include "services/input/hid_to_xkb_key_names.h"

#include <array>

namespace corvana {

namespace {

struct KeyNameEntry {
    int id;
    const char* name;
};

// HID usage id (page 7) to the key name of the same physical position in the evdev keycodes
// file, following the kernel's HID-to-evdev mapping. Only keys found on PC keyboards.
constexpr KeyNameEntry kEntries[] = {
    {0x04, "AC01"}, // A
    {0x05, "AB05"}, // B
    {0x06, "AB03"}, // C
    {0x07, "AC03"}, // D
    {0x08, "AD03"}, // E
    {0x09, "AC04"}, // F
    {0x0A, "AC05"}, // G
    {0x0B, "AC06"}, // H
    {0x0C, "AD08"}, // I
    {0x0D, "AC07"}, // J
    {0x0E, "AC08"}, // K
    {0x0F, "AC09"}, // L
    {0x10, "AB07"}, // M
    {0x11, "AB06"}, // N
    {0x12, "AD09"}, // O
    {0x13, "AD10"}, // P
    {0x14, "AD01"}, // Q
    {0x15, "AD04"}, // R
    {0x16, "AC02"}, // S
    {0x17, "AD05"}, // T
    {0x18, "AD07"}, // U
    {0x19, "AB04"}, // V
    {0x1A, "AD02"}, // W
    {0x1B, "AB02"}, // X
    {0x1C, "AD06"}, // Y
    {0x1D, "AB01"}, // Z
    {0x1E, "AE01"}, // 1
    {0x1F, "AE02"}, // 2
    {0x20, "AE03"}, // 3
    {0x21, "AE04"}, // 4
    {0x22, "AE05"}, // 5
    {0x23, "AE06"}, // 6
    {0x24, "AE07"}, // 7
    {0x25, "AE08"}, // 8
    {0x26, "AE09"}, // 9
    {0x27, "AE10"}, // 0
    {0x28, "RTRN"}, // Enter
    {0x29, "ESC"}, // Escape
    {0x2A, "BKSP"}, // Backspace
    {0x2B, "TAB"}, // Tab
    {0x2C, "SPCE"}, // Space
    {0x2D, "AE11"}, // - and _
    {0x2E, "AE12"}, // = and +
    {0x2F, "AD11"}, // [
    {0x30, "AD12"}, // ]
    {0x31, "BKSL"}, // backslash
    {0x32, "BKSL"}, // non-US # (the same key position as backslash on evdev)
    {0x33, "AC10"}, // ;
    {0x34, "AC11"}, // '
    {0x35, "TLDE"}, // `
    {0x36, "AB08"}, // ,
    {0x37, "AB09"}, // .
    {0x38, "AB10"}, // /
    {0x39, "CAPS"}, // Caps Lock
    {0x3A, "FK01"}, // F1
    {0x3B, "FK02"}, // F2
    {0x3C, "FK03"}, // F3
    {0x3D, "FK04"}, // F4
    {0x3E, "FK05"}, // F5
    {0x3F, "FK06"}, // F6
    {0x40, "FK07"}, // F7
    {0x41, "FK08"}, // F8
    {0x42, "FK09"}, // F9
    {0x43, "FK10"}, // F10
    {0x44, "FK11"}, // F11
    {0x45, "FK12"}, // F12
    {0x46, "PRSC"}, // Print Screen
    {0x47, "SCLK"}, // Scroll Lock
    {0x48, "PAUS"}, // Pause
    {0x49, "INS"}, // Insert
    {0x4A, "HOME"}, // Home
    {0x4B, "PGUP"}, // Page Up
    {0x4C, "DELE"}, // Delete
    {0x4D, "END"}, // End
    {0x4E, "PGDN"}, // Page Down
    {0x4F, "RGHT"}, // Right
    {0x50, "LEFT"}, // Left
    {0x51, "DOWN"}, // Down
    {0x52, "UP"}, // Up
    {0x53, "NMLK"}, // Num Lock
    {0x54, "KPDV"}, // keypad /
    {0x55, "KPMU"}, // keypad *
    {0x56, "KPSU"}, // keypad -
    {0x57, "KPAD"}, // keypad +
    {0x58, "KPEN"}, // keypad Enter
    {0x59, "KP1"}, // keypad 1
    {0x5A, "KP2"}, // keypad 2
    {0x5B, "KP3"}, // keypad 3
    {0x5C, "KP4"}, // keypad 4
    {0x5D, "KP5"}, // keypad 5
    {0x5E, "KP6"}, // keypad 6
    {0x5F, "KP7"}, // keypad 7
    {0x60, "KP8"}, // keypad 8
    {0x61, "KP9"}, // keypad 9
    {0x62, "KP0"}, // keypad 0
    {0x63, "KPDL"}, // keypad .
    {0x64, "LSGT"}, // non-US backslash (ISO key left of Z)
    {0x65, "COMP"}, // Application (menu)
    {0x66, "POWR"}, // Power
    {0x67, "KPEQ"}, // keypad =
    {0x68, "FK13"}, // F13
    {0x69, "FK14"}, // F14
    {0x6A, "FK15"}, // F15
    {0x6B, "FK16"}, // F16
    {0x6C, "FK17"}, // F17
    {0x6D, "FK18"}, // F18
    {0x6E, "FK19"}, // F19
    {0x6F, "FK20"}, // F20
    {0x70, "FK21"}, // F21
    {0x71, "FK22"}, // F22
    {0x72, "FK23"}, // F23
    {0x73, "FK24"}, // F24
    {0x74, "OPEN"}, // Execute
    {0x75, "HELP"}, // Help
    {0x76, "PROP"}, // Menu
    {0x77, "FRNT"}, // Select
    {0x78, "STOP"}, // Stop
    {0x79, "AGAI"}, // Again
    {0x7A, "UNDO"}, // Undo
    {0x7B, "CUT"}, // Cut
    {0x7C, "COPY"}, // Copy
    {0x7D, "PAST"}, // Paste
    {0x7E, "FIND"}, // Find
    {0x7F, "MUTE"}, // Mute
    {0x80, "VOL+"}, // Volume Up
    {0x81, "VOL-"}, // Volume Down
    {0x85, "I129"}, // keypad , (Brazil)
    {0x87, "AB11"}, // International1 (Ro)
    {0x88, "HKTG"}, // International2 (Katakana/Hiragana)
    {0x89, "AE13"}, // International3 (Yen)
    {0x8A, "HENK"}, // International4 (Henkan)
    {0x8B, "MUHE"}, // International5 (Muhenkan)
    {0x8C, "JPCM"}, // International6 (keypad JP comma)
    {0x90, "HNGL"}, // LANG1 (Hangul)
    {0x91, "HJCV"}, // LANG2 (Hanja)
    {0x92, "KATA"}, // LANG3 (Katakana)
    {0x93, "HIRA"}, // LANG4 (Hiragana)
    {0xE0, "LCTL"}, // Left Control
    {0xE1, "LFSH"}, // Left Shift
    {0xE2, "LALT"}, // Left Alt
    {0xE3, "LWIN"}, // Left GUI
    {0xE4, "RCTL"}, // Right Control
    {0xE5, "RTSH"}, // Right Shift
    {0xE6, "RALT"}, // Right Alt
    {0xE7, "RWIN"}, // Right GUI
};

} // namespace

std::optional<QString> xkbKeyNameForUsage(int usage) {
    if ((usage >> 16) != 0x7) return std::nullopt;
    const int id = usage & 0xFFFF;
    for (const KeyNameEntry& entry : kEntries) {
        if (entry.id == id) return QString::fromLatin1(entry.name);
    }
    return std::nullopt;
}

} // namespace corvana
