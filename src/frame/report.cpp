#include "src/frame/report.h"

#include <cstring>

#include "host/xop.h"
#include "src/frame/helpers.h"

std::string fileSystemPath(std::string_view moduleText) {
    const std::string text(moduleText);
    std::string bytes(text.size() * 3 + 1, '\0');
    if (hostFileSystemPath(text.c_str(), bytes.data(), bytes.size()) != 0) return text;
    bytes.resize(std::strlen(bytes.c_str()));
    return bytes;
}

std::string moduleText(std::string_view fileSystemBytes) {
    const std::string bytes(fileSystemBytes);
    std::string text(bytes.size() + 1, '\0');
    if (hostFileSystemNameText(bytes.c_str(), text.data(), text.size()) != 0) return bytes;
    text.resize(std::strlen(text.c_str()));
    return text;
}

void printNotices(const std::vector<heka::Notice>& notices, bool cannotOpen) {
    for (const heka::Notice& n : notices) {
        const std::string path = moduleText(n.path);
        switch (n.kind) {
            case heka::Notice::Kind::kAmbiguousName:
                if (n.alternatives.size() >= 2)
                    historyPrintf("Error: '%s' does not exist, and both '%s' and '%s' could stand for it.\r",
                                  path.c_str(), moduleText(n.alternatives[0]).c_str(),
                                  moduleText(n.alternatives[1]).c_str());
                break;
            case heka::Notice::Kind::kCannotOpen:
                if (cannotOpen) historyPrintf("Error: could not open '%s'.\r", path.c_str());
                break;
            case heka::Notice::Kind::kOverBudget:
                historyPrintf("Error: the tree of '%s' would take more than %llu MB of memory for %llu "
                              "bytes of file (records of almost nothing); it is not read.\r",
                              path.c_str(), static_cast<unsigned long long>(n.budgetMB),
                              static_cast<unsigned long long>(n.fileBytes));
                break;
            case heka::Notice::Kind::kOutOfMemory:
                historyPrintf("Error: out of memory while reading the tree of '%s'.\r", path.c_str());
                break;
        }
    }
}

std::string statusDetail(const heka::Status& status) { return moduleText(status.detail); }

int tellStatus(const heka::Status& status) {
    if (!status.detail.empty()) {
        try {
            hostSetErrorDetail(statusDetail(status).c_str());
        } catch (...) {
        }
    }
    return status.code;
}

int tellProblem(int code, std::string_view name, std::string_view reason) {
    try {
        hostSetErrorDetail((std::string(name) + ": " + std::string(reason)).c_str());
    } catch (...) {
    }
    return code;
}
