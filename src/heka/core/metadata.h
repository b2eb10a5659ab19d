// Building lists of typed metadata fields (recording.h's MetaField): each field's text is
// formatted as the wave note has always shown it, beside its value in SI.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "src/heka/recording.h"

namespace heka {

class MetaFields {
public:
    // A field whose text is `format` applied to args (the texts never come near the 1023
    // characters of the note's pieces).
    template <class... Args>
    void add(std::string key, MetaValue value, std::string unit, const char* format, Args... args) {
        char text[1024];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
        int n = std::snprintf(text, sizeof text, format, args...);
#pragma GCC diagnostic pop
        if (n < 0) n = 0;
        fields_.push_back({std::move(key), std::move(value), std::move(unit),
                           std::string(text, size_t(n) < sizeof text ? size_t(n) : sizeof text - 1)});
    }
    // A text field shown as it is.
    void text(std::string key, std::string value) {
        std::string shown = value;
        fields_.push_back({std::move(key), std::move(value), "", std::move(shown)});
    }
    std::vector<MetaField> take() { return std::move(fields_); }

private:
    std::vector<MetaField> fields_;
};

// The recording-mode text of the notes ("Whole Cell" and so on, 10 characters), null outside
// the table both families share.
const char* recordingModeText(int mode);
// What the amplifier did in a recording mode: 4 is current clamp, 0 to 3 and 5 voltage clamp.
ClampMode clampOfMode(int mode);

}  // namespace heka
