// A text of the load dialog's info panes under construction, and the pieces both families'
// texts share.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>

#include "host/dialog.h"
#include "src/frame/helpers.h"

namespace pulsedialog {

// After the first allocation failure nothing more is added and the text must not be shown: the
// pane then keeps what it had.
struct PaneText {
    std::string text;
    bool failed = false;

    template <class... Args>
    void add(const char* format, Args... args) {
        if (!failed && appendFormat(&text, format, args...) != 0) failed = true;
    }
    void addText(const char* piece) {
        if (!failed && appendText(&text, piece) != 0) failed = true;
    }
    // "<label>\t<time>.<milliseconds>\r"; the milliseconds are those of the seconds that
    // timeText settled on (a wrapped time loses whole seconds only).
    void addTime(const char* label, double seconds, int timeOnly) {
        char when[80];
        double shown = timeText(when, seconds, timeOnly);
        double whole = 0;
        add("%s\t%s.%03.0f\r", label, when, std::modf(shown, &whole) * 1000.0);
    }
};

inline void setPane(DialogRef dialog, int id, const PaneText& pane) {
    if (!pane.failed) dlgSetText(dialog, id, pane.text.c_str());
}

// Nine characters each, so that the pane's columns line up.
inline const char* paneModeName(int mode) {
    static constexpr const char* kModeNames[] = {"InOut    ", "OnCell   ", "OutOut   ",
                                                 "WholeCell", "PCClamp  ", "VClamp   ",
                                                 "NoRec    ", "TestInt  ", "TestExt  "};
    return mode >= 0 && mode < int(std::size(kModeNames)) ? kModeNames[mode] : "Unknown";
}

// The modes in which the amplifier's potential has the opposite sign of the cell's.
inline bool reversesSign(int mode) { return mode == 0 || mode == 1; }

// The three lines of a recorded current's compensation; a zero conductance is an infinite
// series resistance.
inline void addCSlow(PaneText& pane, double cSlow, double seriesConductance, double rsValue) {
    if (seriesConductance != 0)
        pane.add("CSlow:\t%.2f pF\rRSeries:\t%.3f MOhm\rRS Value:\t%.3f MOhm\r", cSlow * 1e12,
                 1.0 / seriesConductance / 1e6, rsValue / 1e6);
    else
        pane.add("CSlow:\t%.2f pF\rRSeries:\tinf\rRS Value:\t%.3f MOhm\r", cSlow * 1e12,
                 rsValue / 1e6);
}

}  // namespace pulsedialog
