#pragma once

#include <QKeySequence>
#include <array>

// The main window's menu as data: every entry with its text (with the '&' of its access
// key), the command it sends and its keyboard shortcut in the desktop's standard form. Entries are
// listed in menu order; Depth 0 is a menu of the menu bar, 1 an item or submenu in it, 2 an item of
// a submenu. Submenus and menus carry command 0 (but for Open Recent, whose items the window
// makes from the files remembered); an entry without text is a separator.
namespace orvan {

namespace command {
inline constexpr int kOpenFile = 32771;
inline constexpr int kSaveAs = 32772;
inline constexpr int kExit = 32773;
inline constexpr int kSaveToAmplifiers = 32774;
inline constexpr int kManual = 32776;
inline constexpr int kWeb = 32777;
inline constexpr int kAbout = 32783;
inline constexpr int kConfig1Save = 32784;
inline constexpr int kConfig1Read = 32785;
inline constexpr int kConfig2Save = 32786;
inline constexpr int kConfig2Read = 32787;
inline constexpr int kConfig3Save = 32788;
inline constexpr int kConfig3Read = 32789;
inline constexpr int kConfig4Save = 32790;
inline constexpr int kConfig4Read = 32791;
inline constexpr int kFactoryDefault = 32796;
inline constexpr int kSoftwareUpdate = 32797;
inline constexpr int kLinkChannels = 32798;
inline constexpr int kFrequencyResponse = 32800;
// The Edit menu: the edit history, channel copy and paste, and the A/B comparison.
inline constexpr int kUndo = 32801;
inline constexpr int kRedo = 32802;
inline constexpr int kCopyChannel = 32803;
inline constexpr int kPasteChannel = 32804;
inline constexpr int kStoreA = 32805;
inline constexpr int kStoreB = 32806;
inline constexpr int kSwitchAb = 32807;
// Tuning by measurement: filters designed elsewhere, and delays from distances.
inline constexpr int kImportFilters = 32808;
inline constexpr int kTimeAlignment = 32809;
// Reading the amplifiers back to see whether they hold what the window shows.
inline constexpr int kVerifyAmplifiers = 32810;
// File -> Open Recent: a submenu the window fills with the files last opened or saved.
inline constexpr int kOpenRecent = 32811;
// Opening the link anew and finding the amplifiers, as at start-up (after a loss, or with an
// interface plugged in after the start).
inline constexpr int kFindAgain = 32812;
// Sweeping chosen channels through the car with a microphone, for their measured curves.
inline constexpr int kMeasureChannels = 32813;
// Delays from the arrivals the channels were measured with.
inline constexpr int kAlignFromMeasurements = 32814;

// The remote-controller commands, greyed when no controller answers.
constexpr bool IsRemoteCommand(int id) {
    return id >= kConfig1Save && id <= kConfig4Read;
}
}  // namespace command

// Built for a distribution (ORVAN_DISTRIBUTION_BUILD in CMake), the program is updated by
// the distribution's package manager, and Help has no Software Update.
#ifndef ORVAN_SOFTWARE_UPDATE_MENU
#define ORVAN_SOFTWARE_UPDATE_MENU 1
#endif
inline constexpr bool kSoftwareUpdateInMenu = ORVAN_SOFTWARE_UPDATE_MENU != 0;

struct MenuEntry {
    int Depth;
    const char* Text;
    int Command;
    QKeySequence::StandardKey Shortcut = QKeySequence::UnknownKey;
    // Used where the desktop has no binding of its own for Shortcut (some platform
    // themes leave "save as" and "quit" unbound), or alone without one; the form Linux
    // desktops use.
    const char* FallbackShortcut = nullptr;
    // A further key that always works as well (Ctrl+Y for redo, as many programs have it).
    const char* AlsoShortcut = nullptr;
};

inline constexpr std::array<MenuEntry, 46> kMainMenu{{
    {0, "&File", 0},
    {1, "&Open File", command::kOpenFile, QKeySequence::Open, "Ctrl+O"},
    {1, "Open &Recent", command::kOpenRecent},
    {1, "&Save as...", command::kSaveAs, QKeySequence::SaveAs, "Ctrl+Shift+S"},
    {1, "&Import filters...", command::kImportFilters},
    {1, "&Exit", command::kExit, QKeySequence::Quit, "Ctrl+Q"},
    // Undo and Redo name the step they take back or do again ("&Undo CH3 gain").
    {0, "&Edit", 0},
    {1, "&Undo", command::kUndo, QKeySequence::Undo, "Ctrl+Z"},
    {1, "&Redo", command::kRedo, QKeySequence::Redo, "Ctrl+Shift+Z", "Ctrl+Y"},
    {1, nullptr, 0},
    {1, "&Copy Channel", command::kCopyChannel, QKeySequence::Copy, "Ctrl+C"},
    {1, "&Paste Channel", command::kPasteChannel, QKeySequence::Paste, "Ctrl+V"},
    {1, nullptr, 0},
    {1, "Store as &A", command::kStoreA},
    {1, "Store as &B", command::kStoreB},
    {1, "S&witch A/B", command::kSwitchAb, QKeySequence::UnknownKey, "F2"},
    {0, "&Amplifiers", 0},
    // Storing in the amplifiers is what "save" means while tuning live.
    {1, "&Save Settings to AMP(s)", command::kSaveToAmplifiers, QKeySequence::Save, "Ctrl+S"},
    {1, "&Link All Channel(s)", command::kLinkChannels},
    {1, "&Factory Default Setting", command::kFactoryDefault},
    {1, "&Verify amplifiers...", command::kVerifyAmplifiers},
    {1, "F&ind amplifiers again", command::kFindAgain},
    {0, "DO&RVEX", 0},
    {1, "Config &1", 0},
    {2, "&Save", command::kConfig1Save},
    {2, "&Read", command::kConfig1Read},
    {1, "Config &2", 0},
    {2, "&Save", command::kConfig2Save},
    {2, "&Read", command::kConfig2Read},
    {1, "Config &3", 0},
    {2, "&Save", command::kConfig3Save},
    {2, "&Read", command::kConfig3Read},
    {1, "Config &4", 0},
    {2, "&Save", command::kConfig4Save},
    {2, "&Read", command::kConfig4Read},
    {0, "&View", 0},
    {1, "&Frequency Response", command::kFrequencyResponse},
    {0, "&Tools", 0},
    {1, "&Time alignment...", command::kTimeAlignment},
    {1, "&Measure channels...", command::kMeasureChannels},
    {1, "&Align from measurements...", command::kAlignFromMeasurements},
    {0, "&Help", 0},
    {1, "&Manual", command::kManual},
    {1, "&ZOV on the Web", command::kWeb},
    {1, "&Software Update", command::kSoftwareUpdate},
    {1, "&About Orvan...", command::kAbout},
}};

// Whether the menu shows `entry`: every entry, but Software Update only where the build
// offers it.
constexpr bool InMenu(const MenuEntry& entry, bool softwareUpdate = kSoftwareUpdateInMenu) {
    return softwareUpdate || entry.Command != command::kSoftwareUpdate;
}

}  // namespace orvan
