// The controls both module dialogs share, by the ids their templates give them: the four
// endings, the command line they show, the file button and the file field.
#pragma once

enum : int {
    DO_IT_BUTTON = 1,
    CANCEL_BUTTON = 2,
    TO_CMD_BUTTON = 3,
    TO_CLIP_BUTTON = 4,
    CMD_EDIT = 5,
    OPEN_FILE_BUTTON = 7,
    FILE_NAME_EDIT = 8,
};
