// Dialog resource 1264, "Load X-Chart File": the ids of its controls and its template.
#pragma once

#include "host/dialog.h"
#include "src/resources/dialog_ids.h"

namespace xchart {

// The endings, the command, the file button and field: src/resources/dialog_ids.h.
enum : int {
    GROUP_LABEL = 9,
    BASE_NAME_LABEL = 10,
    BASE_NAME_EDIT = 11,
    SUFFIX_LABEL = 12,
    SUFFIX_EDIT = 13,
    LOAD_ALL_CHECK = 14,
    OVERWRITE_CHECK = 19,
    QUIET_CHECK = 20,
    INFO_LABEL = 23,
    INFO_TEXT = 24,
    GROUP_COMBO = 25,
    OPTIONS_GROUP = 32,
};

inline constexpr int kXChartDialogTemplateId = 1264;

extern const DialogTemplate kXChartDialogTemplate;

}  // namespace xchart
